#include "strfmt/strfmt.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using strfmt::Sprintf;

TEST(Sprintf, Verbs) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {Sprintf("unable to exec kubectl: %v", errors::Error{"exit status 1"}), "unable to exec kubectl: exit status 1"},
      {Sprintf("%s env is not part of the setup", "test"), "test env is not part of the setup"},
      {Sprintf("line %d: x", 42), "line 42: x"},
      {Sprintf("%d", -7LL), "-7"},
      {Sprintf("%x", std::string("\x01\xab")), "01ab"},
      {Sprintf("%x", 255), "ff"},
      {Sprintf("%q", "a\"b\\c\n\t\x01\x7f"), "\"a\\\"b\\\\c\\n\\t\\x01\\x7f\""},
      {Sprintf("%q", "caf\xc3\xa9 \xff"), "\"caf\xc3\xa9 \\xff\""},
      {Sprintf("%q", "\a\b\f\r\v\x1b"), "\"\\a\\b\\f\\r\\v\\x1b\""},
      {Sprintf("%q", "\xf3\xa0\x80\x81"), "\"\\U000e0001\""},
      {Sprintf("%q", "\xc2\xa0\xe2\x80\x8b"), "\"\\u00a0\\u200b\""},
      {Sprintf("%#q", "nosuch"), "`nosuch`"},
      {Sprintf("%#q", "has`tick"), "\"has`tick\""},
      {Sprintf("%#q", "tab\there"), "`tab\there`"},
      {Sprintf("%#q", "line\n"), "\"line\\n\""},
      {Sprintf("%v %v", true, false), "true false"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d", "x"), "%!d(string=x)"},
      {Sprintf("%s"), "%!s(MISSING)"},
      {Sprintf("a", 1), "a%!(EXTRA int=1)"},
      {Sprintf("%5d|%-4s|%05d", 42, "ab", -3), "   42|ab  |-0003"},
      {Sprintf("%v", 1.5), "1.5"},
      {Sprintf("%v", 1e21), "1e+21"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%v", 100000.0), "100000"},
      {Sprintf("%.2s", "h\xc3\xa9llo"), "h\xc3\xa9"},
      {Sprintf("%q", 'x'), "'x'"},
      {Sprintf("%q", '\''), "'\\''"},
      {Sprintf("%q", '"'), "'\"'"},
      {Sprintf("%q", 0x01), "'\\x01'"},
      {Sprintf("%q", 0xff), "'\xc3\xbf'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Errorf, WrapsFormattedMessage) {
  errors::Result<int> r = errors::Errorf("unable to load configuration: %v", errors::Error{"boom"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "unable to load configuration: boom");
}

TEST(DecodeRune, RejectsInvalidSequences) {
  struct Case {
    std::string in;
    char32_t rune;
    int width;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xc0\x80", 0xFFFD, 1},          // overlong
      {"\xed\xa0\x80", 0xFFFD, 1},      // surrogate
      {"\xf4\x90\x80\x80", 0xFFFD, 1},  // beyond U+10FFFF
      {"\xe2\x82", 0xFFFD, 1},          // truncated
  };
  for (const auto& c : cases) {
    auto r = strfmt::DecodeRune(c.in, 0);
    EXPECT_EQ(r.rune, c.rune) << c.in;
    EXPECT_EQ(r.width, c.width) << c.in;
  }
}

TEST(TrimSpace, UnicodeWhiteSpaceOffTheEnds) {
  struct Case {
    std::string_view in, both, right;
  } cases[] = {
      {" \t\n a b \r\n", "a b", " \t\n a b"},
      {"\u00a0\u3000x\u2009\u0085", "x", "\u00a0\u3000x"},
      {"\xff \xff ", "\xff \xff", "\xff \xff"},  // a byte that is not UTF-8 is no space
      {" \u200b", "\u200b", " \u200b"},        // zero width space has no White_Space property
      {" \v\f ", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strfmt::TrimSpace(c.in), c.both) << c.in;
    EXPECT_EQ(strfmt::TrimRightSpace(c.in), c.right) << c.in;
  }
}

TEST(ErrnoText, LowerCaseUnlessAnAcronym) {
  struct Case {
    int err;
    std::string_view text;
  } cases[] = {
      {ENOENT, "no such file or directory"},
      {EPIPE, "broken pipe"},
      {EDOTDOT, "RFS specific error"},
  };
  for (const auto& c : cases) EXPECT_EQ(strfmt::ErrnoText(c.err), c.text) << c.err;
}

}  // namespace
