#include "cmd/checkready/checkready.h"

#include <gtest/gtest.h>

namespace cmd {
namespace {

using std::chrono::nanoseconds;

TEST(ParseDuration, GoForms) {
  const std::pair<const char*, std::int64_t> valid[] = {
      {"0", 0},
      {"90s", 90'000'000'000},
      {"10m", 600'000'000'000},
      {"1h30m", 5'400'000'000'000},
      {"1.5h", 5'400'000'000'000},
      {".5s", 500'000'000},
      {"1.s", 1'000'000'000},
      {"250ms", 250'000'000},
      {"3us", 3000},
      {"3\xC2\xB5s", 3000},
      {"-2m", -120'000'000'000},
      {"+7ns", 7},
  };
  for (const auto& [text, ns] : valid) {
    auto d = ParseDuration(text);
    ASSERT_TRUE(d) << text << ": " << d.error().message;
    EXPECT_EQ(*d, nanoseconds(ns)) << text;
  }
  const std::pair<const char*, const char*> invalid[] = {
      {"", R"(time: invalid duration "")"},
      {"s", R"(time: invalid duration "s")"},
      {".s", R"(time: invalid duration ".s")"},
      {"10", R"(time: missing unit in duration "10")"},
      {"1h30", R"(time: missing unit in duration "1h30")"},
      {"5 min", R"(time: unknown unit " min" in duration "5 min")"},
      {"3d", R"(time: unknown unit "d" in duration "3d")"},
      {"9999999999h", R"(time: invalid duration "9999999999h")"},
  };
  for (const auto& [text, message] : invalid) {
    auto d = ParseDuration(text);
    ASSERT_FALSE(d) << text;
    EXPECT_EQ(d.error().message, message);
  }
}

}  // namespace
}  // namespace cmd
