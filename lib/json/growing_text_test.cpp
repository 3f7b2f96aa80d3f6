#include "json/growing_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GrowingText, GrowsAcrossRemaps) {
  json::GrowingText json;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    std::string chunk(static_cast<std::size_t>(i * 7 % 4099), static_cast<char>('a' + i % 26));  // about 4 MB in all
    json.Append(chunk);
    expected += chunk;
  }
  EXPECT_EQ(json.View(), expected);
}

}  // namespace
