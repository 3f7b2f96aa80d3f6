// Go's strconv.ParseFloat: the literal grammar, special values, rounding to 32 bits and the
// error texts, as Go gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "gotemplate/strconv.h"

namespace gotemplate {
namespace {

TEST(ParseFloat, GoSyntaxSpecialsAndErrors) {
  struct Case {
    std::string_view in;
    int bits;
    double want;  // NaN: expect NaN
    std::string_view error;
  } cases[] = {
      {"1_000.5", 64, 1000.5, ""},
      {"0x1.8p1", 64, 3, ""},
      {".5e-1", 64, 0.05, ""},
      {"+Inf", 64, HUGE_VAL, ""},
      {"-infinity", 32, -HUGE_VAL, ""},
      {"nAn", 64, NAN, ""},
      {"0.1", 32, static_cast<double>(0.1f), ""},
      {"1e39", 32, 0, "strconv.ParseFloat: parsing \"1e39\": value out of range"},
      {"1e39", 64, 1e39, ""},
      {"1e309", 64, 0, "strconv.ParseFloat: parsing \"1e309\": value out of range"},
      {"infin", 64, 0, "strconv.ParseFloat: parsing \"infin\": invalid syntax"},
      {"+nan", 64, 0, "strconv.ParseFloat: parsing \"+nan\": invalid syntax"},
      {"0x1.8", 64, 0, "strconv.ParseFloat: parsing \"0x1.8\": invalid syntax"},
      {"1__0", 64, 0, "strconv.ParseFloat: parsing \"1__0\": invalid syntax"},
      {"1e", 64, 0, "strconv.ParseFloat: parsing \"1e\": invalid syntax"},
      {"1.2.3", 64, 0, "strconv.ParseFloat: parsing \"1.2.3\": invalid syntax"},
      {" 1", 64, 0, "strconv.ParseFloat: parsing \" 1\": invalid syntax"},
      {"", 64, 0, "strconv.ParseFloat: parsing \"\": invalid syntax"},
  };
  for (const auto& c : cases) {
    auto got = ParseFloat(c.in, c.bits);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().message, c.error);
    } else if (std::isnan(c.want)) {
      ASSERT_TRUE(got) << c.in;
      EXPECT_TRUE(std::isnan(*got)) << c.in;
    } else {
      ASSERT_TRUE(got) << c.in << ": " << got.error().message;
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

TEST(Unquote, Escapes) {
  struct Case {
    std::string_view in;
    std::optional<std::string> want;  // nullopt: invalid syntax
  } cases[] = {
      {R"("\a\b\f\n\r\t\v")", "\a\b\f\n\r\t\v"},
      {R"("\\\"\x41\101\u00e9\U0001F600")", "\\\"AA\xc3\xa9\xf0\x9f\x98\x80"},
      {R"("\'")", std::nullopt},
      {R"("\c")", std::nullopt},
      {R"("\0")", std::nullopt},
      {"`\\n`", "\\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Unquote(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace gotemplate
