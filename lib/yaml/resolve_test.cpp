#include "yaml/resolve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "yaml/parse.h"

namespace yaml {
namespace {

// Resolves the value of "k: <text>".
Scalar resolveValue(const std::string& text) {
  auto doc = Parse("k: " + text + "\n");
  EXPECT_TRUE(doc.has_value()) << text;
  auto s = Resolve(*doc->root->child(1));
  EXPECT_TRUE(s.has_value()) << text;
  return *s;
}

TEST(Resolve, Booleans) {
  for (std::string t : {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"}) {
    auto s = resolveValue(t);
    EXPECT_EQ(s.type, Scalar::Type::Bool) << t;
    EXPECT_TRUE(s.b) << t;
  }
  for (std::string t : {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"}) {
    auto s = resolveValue(t);
    EXPECT_EQ(s.type, Scalar::Type::Bool) << t;
    EXPECT_FALSE(s.b) << t;
  }
  // Other spellings, and quoted booleans, are text.
  for (std::string t : {"yES", "tRUE", "oN", "ye", "'true'", "\"yes\"", "nO"}) {
    EXPECT_EQ(resolveValue(t).type, Scalar::Type::Str) << t;
  }
}

TEST(Resolve, Integers) {
  struct Case {
    std::string text;
    std::int64_t want;
  };
  const Case cases[] = {
      {"0", 0},          {"42", 42},     {"-7", -7},   {"+7", 7},        {"0x1F", 31},
      {"0X1f", 31},      {"-0x10", -16}, {"017", 15},  {"0o17", 15},     {"0b101", 5},
      {"-0b101", -5},    {"1_000", 1000}, {"0x_1F", 31}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto& c : cases) {
    auto s = resolveValue(c.text);
    EXPECT_EQ(s.type, Scalar::Type::Int) << c.text;
    EXPECT_EQ(s.i, c.want) << c.text;
  }
  auto big = resolveValue("18446744073709551615");
  EXPECT_EQ(big.type, Scalar::Type::Uint);
  EXPECT_EQ(big.tag, kIntTag);
}

TEST(Resolve, FloatsAndOthers) {
  struct Case {
    std::string text;
    Scalar::Type type;
    double f;
  };
  const Case cases[] = {
      {"1.5", Scalar::Type::Float, 1.5},     {".5", Scalar::Type::Float, 0.5},
      {"1e3", Scalar::Type::Float, 1000},    {"08", Scalar::Type::Float, 8},
      {"-2.", Scalar::Type::Float, -2},      {".inf", Scalar::Type::Float, INFINITY},
      {"-.Inf", Scalar::Type::Float, -INFINITY}, {"1e400", Scalar::Type::Str, 0},
      {"1.10", Scalar::Type::Float, 1.1},    {"2001-12-14", Scalar::Type::Timestamp, 0},
      {"2001-12-14t21:59:43.10-05:00", Scalar::Type::Timestamp, 0},
      {"2001-12-14 21:59:43.10", Scalar::Type::Timestamp, 0},
      {"2001-02-30", Scalar::Type::Str, 0},  {"1.2.3", Scalar::Type::Str, 0},
      {"0x", Scalar::Type::Str, 0},          {"12abc", Scalar::Type::Str, 0},
      {"~", Scalar::Type::Null, 0},          {"null", Scalar::Type::Null, 0},
      {"NULL", Scalar::Type::Null, 0},       {"'~'", Scalar::Type::Str, 0},
      {"!!str 12", Scalar::Type::Str, 0},    {"!!float 3", Scalar::Type::Float, 3},
      {"!custom 12", Scalar::Type::Other, 0}, {"|\n  12", Scalar::Type::Str, 0},
  };
  for (const auto& c : cases) {
    auto s = resolveValue(c.text);
    EXPECT_EQ(s.type, c.type) << c.text;
    if (c.type == Scalar::Type::Float) {
      EXPECT_EQ(s.f, c.f) << c.text;
    }
  }
  EXPECT_TRUE(std::isnan(resolveValue(".nan").f));
}

TEST(Resolve, ExplicitTagThatContradictsTheText) {
  auto doc = Parse("a: 1\nk: !!int abc\n");
  ASSERT_TRUE(doc.has_value());
  auto s = Resolve(*doc->root->child(3));
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "yaml: line 2: cannot decode !!str `abc` as a !!int");
}

TEST(Resolve, ShortTag) {
  EXPECT_EQ(ShortTag("tag:yaml.org,2002:int"), "!!int");
  EXPECT_EQ(ShortTag("!custom"), "!custom");
}

}  // namespace
}  // namespace yaml
