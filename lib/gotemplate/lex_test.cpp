#include "gotemplate/lex.h"

#include <gtest/gtest.h>

#include <vector>

namespace gotemplate {
namespace {

struct Lexed {
  ItemType type;
  std::string val;
  std::size_t pos;
  int line;
};

std::vector<Lexed> lexAll(std::string_view input) {
  Lexer l(input, true, true);
  std::vector<Lexed> out;
  for (;;) {
    Item it = l.Next();
    out.push_back({it.type, it.type == ItemType::Error ? it.error : std::string(it.val), it.pos, it.line});
    if (it.type == ItemType::Eof || it.type == ItemType::Error) break;
  }
  return out;
}

TEST(Lexer, ItemsCarryTypeOffsetAndLine) {
  auto items = lexAll("a\n{{- .X | printf \"%d\" $v -}}\n b");
  std::vector<Lexed> want = {
      {ItemType::Text, "a", 0, 1},
      {ItemType::LeftDelim, "{{", 2, 2},
      {ItemType::Field, ".X", 6, 2},
      {ItemType::Space, " ", 8, 2},
      {ItemType::Pipe, "|", 9, 2},
      {ItemType::Space, " ", 10, 2},
      {ItemType::Identifier, "printf", 11, 2},
      {ItemType::Space, " ", 17, 2},
      {ItemType::String, "\"%d\"", 18, 2},
      {ItemType::Space, " ", 22, 2},
      {ItemType::Variable, "$v", 23, 2},
      {ItemType::RightDelim, "}}", 27, 2},
      {ItemType::Text, "b", 31, 3},
      {ItemType::Eof, "", 32, 3},
  };
  ASSERT_EQ(items.size(), want.size());
  for (std::size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(items[i].type, want[i].type) << i;
    EXPECT_EQ(items[i].val, want[i].val) << i;
    EXPECT_EQ(items[i].pos, want[i].pos) << i;
    EXPECT_EQ(items[i].line, want[i].line) << i;
  }
}

TEST(Lexer, KeywordsNumbersAndConstants) {
  struct Case {
    std::string input;
    std::vector<ItemType> types;
  } cases[] = {
      {"{{if else end range with define template block nil . break continue}}",
       {ItemType::LeftDelim, ItemType::If, ItemType::Space, ItemType::Else, ItemType::Space, ItemType::End, ItemType::Space,
        ItemType::Range, ItemType::Space, ItemType::With, ItemType::Space, ItemType::Define, ItemType::Space,
        ItemType::Template, ItemType::Space, ItemType::Block, ItemType::Space, ItemType::Nil, ItemType::Space,
        ItemType::Dot, ItemType::Space, ItemType::Break, ItemType::Space, ItemType::Continue, ItemType::RightDelim,
        ItemType::Eof}},
      {"{{1 -0x1F .5 1e3 'a' true `r` $ :=}}",
       {ItemType::LeftDelim, ItemType::Number, ItemType::Space, ItemType::Number, ItemType::Space, ItemType::Number,
        ItemType::Space, ItemType::Number, ItemType::Space, ItemType::CharConstant, ItemType::Space, ItemType::Bool,
        ItemType::Space, ItemType::RawString, ItemType::Space, ItemType::Variable, ItemType::Space, ItemType::Declare,
        ItemType::RightDelim, ItemType::Eof}},
      {"{{(.a).b}}", {ItemType::LeftDelim, ItemType::LeftParen, ItemType::Field, ItemType::RightParen, ItemType::Field,
                      ItemType::RightDelim, ItemType::Eof}},
  };
  for (const auto& c : cases) {
    auto items = lexAll(c.input);
    std::vector<ItemType> got;
    for (const auto& it : items) got.push_back(it.type);
    EXPECT_EQ(got, c.types) << c.input;
  }
}

TEST(Lexer, BreakIsAnIdentifierWhenAFunctionTakesTheName) {
  Lexer l("{{break}}", false, true);
  l.Next();
  EXPECT_EQ(l.Next().type, ItemType::Identifier);
}

TEST(Lexer, ErrorsEndTheStream) {
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {"{{", "unclosed action"},
      {"{{.a", "unclosed action"},
      {"{{\"abc}}", "unterminated quoted string"},
      {"{{'a}}", "unterminated character constant"},
      {"{{`abc}}", "unterminated raw quoted string"},
      {"{{/* x", "unclosed comment"},
      {"{{/* x */ 1}}", "comment ends before closing delimiter"},
      {"{{(1}}", "unclosed left paren"},
      {"{{3k}}", "bad number syntax: \"3k\""},
      {"{{#}}", ""},  // punctuation is a Char item; the parser rejects it
      {"{{\x01}}", "unrecognized character in action: U+0001"},
      {"{{.a#}}", "bad character U+0023 '#'"},
      {"{{a:b}}", "expected :="},
  };
  for (const auto& c : cases) {
    auto items = lexAll(c.input);
    if (c.error.empty()) {
      EXPECT_NE(items.back().type, ItemType::Error) << c.input;
      continue;
    }
    EXPECT_EQ(items.back().type, ItemType::Error) << c.input;
    EXPECT_EQ(items.back().val, c.error) << c.input;
  }
}

TEST(Lexer, TrimMarkersNeedTheirBlank) {
  // "{{-3}}" is the number -3, while "{{- 3}}" trims the text before it.
  auto a = lexAll("x {{-3}}");
  EXPECT_EQ(a[0].val, "x ");
  EXPECT_EQ(a[2].val, "-3");
  auto b = lexAll("x \n{{- 3 -}} \n y");
  EXPECT_EQ(b[0].val, "x");
  EXPECT_EQ(b[2].val, "3");
  EXPECT_EQ(b[4].val, "y");
}

}  // namespace
}  // namespace gotemplate
