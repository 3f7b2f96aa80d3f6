#include "json/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "strfmt/strfmt.h"

namespace json {
namespace {

// Reads a value through the typed calls into a compact form, so that tests can see what was
// read; strings are written raw, between quotes.
errors::Status walk(Reader& r, std::string& out) {
  auto kind = r.Peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case Kind::Null:
      if (auto st = r.ReadNull(); !st) return st;
      out += "null";
      return {};
    case Kind::Bool: {
      auto b = r.ReadBool();
      if (!b) return std::unexpected(b.error());
      out += *b ? "true" : "false";
      return {};
    }
    case Kind::Number: {
      auto n = r.ReadNumber();
      if (!n) return std::unexpected(n.error());
      out += *n;
      return {};
    }
    case Kind::String: {
      auto s = r.ReadString();
      if (!s) return std::unexpected(s.error());
      out += '"';
      out += *s;
      out += '"';
      return {};
    }
    case Kind::Array: {
      if (auto st = r.EnterArray(); !st) return st;
      out += '[';
      for (bool first = true;; first = false) {
        auto more = r.NextElement();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (!first) out += ',';
        if (auto st = walk(r, out); !st) return st;
      }
      out += ']';
      return {};
    }
    case Kind::Object: {
      if (auto st = r.EnterObject(); !st) return st;
      out += '{';
      std::string_view key;
      for (bool first = true;; first = false) {
        auto more = r.NextMember(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (!first) out += ',';
        out += key;
        out += ':';
        if (auto st = walk(r, out); !st) return st;
      }
      out += '}';
      return {};
    }
  }
  return {};
}

// The whole document read value by value; the compact form, or the error message.
std::string readAll(std::string_view text, std::size_t maxDepth = kDefaultMaxDepth) {
  Reader r(text, maxDepth);
  std::string out;
  if (auto st = walk(r, out); !st) return "error: " + st.error().message;
  if (auto st = r.Finish(); !st) return "error: " + st.error().message;
  return out;
}

// The whole document skipped; "ok", or the error message.
std::string skipAll(std::string_view text, std::size_t maxDepth = kDefaultMaxDepth) {
  Reader r(text, maxDepth);
  if (auto st = r.Skip(); !st) return "error: " + st.error().message;
  if (auto st = r.Finish(); !st) return "error: " + st.error().message;
  return "ok";
}

TEST(Reader, ValidDocuments) {
  struct Case {
    std::string_view text, read;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "true"},
      {" \t\r\nfalse\n ", "false"},
      {"0", "0"},
      {"-0", "-0"},
      {"-12.5e+10", "-12.5e+10"},
      {"1E-5", "1E-5"},
      {"0.25", "0.25"},
      {"[]", "[]"},
      {"{}", "{}"},
      {" [ 1 , [ ] , { } , [[]] ] ", "[1,[],{},[[]]]"},
      {R"({"a": {"b": [null, true, false, "x"]}, "a": 2})", "{a:{b:[null,true,false,\"x\"]},a:2}"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\"\\/\b\f\n\r\t\""},
      {R"("\u0041\u00e9\u20AC\ud83d\ude00")", "\"A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {R"("\u0000")", std::string_view("\"\0\"", 3)},
      {"\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \x7f\"", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \x7f\""},
      {R"({"k\u0065y": "v", "": ""})", "{key:\"v\",:\"\"}"},
      {"{\n        \"name\": \"web\",\n                                    \"n\": 1\n}", "{name:\"web\",n:1}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readAll(c.text), c.read) << c.text;
    EXPECT_EQ(skipAll(c.text), "ok") << c.text;
  }
}

// Each case also runs through Skip, which must give the same message.
TEST(Reader, InvalidDocuments) {
  struct Case {
    std::string_view text, error;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n\t", "unexpected end of JSON input"},
      {"nul", "unexpected end of JSON input"},
      {"nulx", "invalid character 'x' in literal null (expecting 'l') at offset 3"},
      {"[tru e]", "invalid character ' ' in literal true (expecting 'e') at offset 4"},
      {"fals", "unexpected end of JSON input"},
      {"+1", "invalid character '+' looking for beginning of value at offset 0"},
      {".5", "invalid character '.' looking for beginning of value at offset 0"},
      {"01", "invalid character '1' after top-level value at offset 1"},
      {"[-01]", "invalid character '1' after array element at offset 3"},
      {"1.", "unexpected end of JSON input"},
      {"[1.]", "invalid character ']' after decimal point in numeric literal at offset 3"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal at offset 2"},
      {"-", "unexpected end of JSON input"},
      {"-a", "invalid character 'a' in numeric literal at offset 1"},
      {"1e", "unexpected end of JSON input"},
      {"1e+", "unexpected end of JSON input"},
      {"1ex", "invalid character 'x' in exponent of numeric literal at offset 2"},
      {"[1,]", "invalid character ']' looking for beginning of value at offset 3"},
      {"[,1]", "invalid character ',' looking for beginning of value at offset 1"},
      {"[1 2]", "invalid character '2' after array element at offset 3"},
      {"[1}", "invalid character '}' after array element at offset 2"},
      {"[}", "invalid character '}' looking for beginning of value at offset 1"},
      {"{]", "invalid character ']' looking for beginning of object key string at offset 1"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string at offset 1"},
      {R"({"a" 1})", "invalid character '1' after object key at offset 5"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair at offset 7"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string at offset 7"},
      {R"({"a":1]})", "invalid character ']' after object key:value pair at offset 6"},
      {"{} x", "invalid character 'x' after top-level value at offset 3"},
      {"{}}", "invalid character '}' after top-level value at offset 2"},
      {"Warning: x\n{}", "invalid character 'W' looking for beginning of value at offset 0"},
      {"\xef\xbb\xbf{}", "invalid character '\xc3\xaf' looking for beginning of value at offset 0"},
      {R"("a\x")", "invalid character 'x' in string escape code at offset 3"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape at offset 5"},
      {R"("\u12")", "invalid character '\"' in \\u hexadecimal character escape at offset 5"},
      {R"(["\ud800"])", "lone surrogate in string escape at offset 2"},
      {R"("\udc00\ud800")", "lone surrogate in string escape at offset 1"},
      {R"("\ud800\u0041")", "lone surrogate in string escape at offset 1"},
      {R"("\ud800\n")", "lone surrogate in string escape at offset 1"},
      {R"("\ud800x")", "lone surrogate in string escape at offset 1"},
      {"\"tab\there\"", "invalid character '\\t' in string literal at offset 4"},
      {"\"line\n\"", "invalid character '\\n' in string literal at offset 5"},
      {std::string_view("\"a\0\"", 4), "invalid character '\\x00' in string literal at offset 2"},
      {"\"\xc0\xaf\"", "invalid UTF-8 in string at offset 1"},            // overlong '/'
      {"\"\xe0\x80\xaf\"", "invalid UTF-8 in string at offset 1"},        // overlong, three bytes
      {"\"\xf0\x80\x80\xaf\"", "invalid UTF-8 in string at offset 1"},    // overlong, four bytes
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in string at offset 1"},        // a surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8 in string at offset 1"},    // past U+10FFFF
      {"\"ok\x80\"", "invalid UTF-8 in string at offset 3"},              // stray continuation
      {"\"\xe2\x82\"", "invalid UTF-8 in string at offset 1"},            // cut short
      {"\"\xff\"", "invalid UTF-8 in string at offset 1"},
      {"{\"caf\xc3\"", "invalid UTF-8 in string at offset 5"},            // in a key
  };
  for (const auto& c : cases) {
    std::string want = "error: " + std::string(c.error);
    EXPECT_EQ(readAll(c.text), want) << c.text;
    EXPECT_EQ(skipAll(c.text), want) << c.text;
  }
}

TEST(Reader, EveryTruncationIsAnUnexpectedEnd) {
  const std::string doc =
      "{\"items\": [{\"name\": \"caf\xc3\xa9 \xf0\x9f\x98\x80\", \"esc\": \"\\n\\ud83d\\ude00\\u00e9\","
      " \"n\": [-12.5e+3, 0, 1E2], \"t\": true, \"f\": false, \"z\": null, \"o\": {}, \"a\": [[]]}]}";
  ASSERT_NE(readAll(doc).rfind("error", 0), 0u);
  for (std::size_t n = 0; n < doc.size(); ++n) {
    std::string_view prefix(doc.data(), n);
    EXPECT_EQ(readAll(prefix), "error: unexpected end of JSON input") << prefix;
    EXPECT_EQ(skipAll(prefix), "error: unexpected end of JSON input") << prefix;
  }
}

// The vector scan looks at 16 bytes at a time: a byte that ends plain text must be seen at
// every position of a block, and in the scalar tail too.
TEST(Reader, StringScanAtEveryPosition) {
  for (std::size_t i = 0; i < 48; ++i) {
    const std::string pad(i, 'a');
    EXPECT_EQ(readAll("\"" + pad + "\""), "\"" + pad + "\"");
    EXPECT_EQ(readAll("\"" + pad + "\\n" + pad + "\""), "\"" + pad + "\n" + pad + "\"");
    EXPECT_EQ(readAll("\"" + pad + "\xc3\xa9" + pad + "\""), "\"" + pad + "\xc3\xa9" + pad + "\"");
    const std::string offset = std::to_string(i + 1);
    EXPECT_EQ(skipAll("\"" + pad + "\x1f" + pad + "\""),
              "error: invalid character '\\x1f' in string literal at offset " + offset);
    EXPECT_EQ(skipAll("\"" + pad + "\xff" + pad + "\""), "error: invalid UTF-8 in string at offset " + offset);
    EXPECT_EQ(readAll("\n" + std::string(i, ' ') + "[\n" + std::string(i, ' ') + "1]"), "[1]");
  }
}

TEST(Reader, StringsWithoutEscapesAreViewsOfTheText) {
  const std::string text = R"(["plain", "esc\taped"])";
  Reader r(text);
  ASSERT_TRUE(r.EnterArray());
  ASSERT_TRUE(*r.NextElement());
  auto plain = r.ReadString();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->data(), text.data() + 2);
  ASSERT_TRUE(*r.NextElement());
  auto escaped = r.ReadString();
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped, "esc\taped");
  EXPECT_EQ(*plain, "plain");  // still valid: the view points into the text
  EXPECT_FALSE(*r.NextElement());
  EXPECT_TRUE(r.Finish());
}

TEST(Reader, DepthLimit) {
  auto nested = [](std::size_t n, char open, char close) { return std::string(n, open) + std::string(n, close); };
  EXPECT_EQ(skipAll(nested(kDefaultMaxDepth, '[', ']')), "ok");
  const std::string tooDeep = "error: exceeded max depth at offset 10000";
  EXPECT_EQ(skipAll(nested(kDefaultMaxDepth + 1, '[', ']')), tooDeep);
  // The walk of these tests recurses, so it is held to fewer levels.
  EXPECT_EQ(readAll(nested(100, '[', ']'), 100).size(), 200u);
  EXPECT_EQ(readAll(nested(101, '[', ']'), 100), "error: exceeded max depth at offset 100");

  // Far past the limit, and never closed: an error, not a crash.
  EXPECT_EQ(skipAll(std::string(1'000'000, '[')), tooDeep);
  std::string objects;
  for (int i = 0; i < 200'000; ++i) objects += "{\"a\":";
  EXPECT_EQ(skipAll(objects), "error: exceeded max depth at offset 50000");

  // The limit counts the levels entered by the caller as well as those Skip opens.
  EXPECT_EQ(skipAll("[[[]]]", 3), "ok");
  EXPECT_EQ(readAll("[[[]]]", 2), "error: exceeded max depth at offset 2");
  Reader r("[[[]]]", 3);
  ASSERT_TRUE(r.EnterArray());
  ASSERT_TRUE(*r.NextElement());
  ASSERT_TRUE(r.EnterArray());
  ASSERT_TRUE(*r.NextElement());
  EXPECT_TRUE(r.Skip());
  Reader s("[[[[]]]]", 3);
  ASSERT_TRUE(s.EnterArray());
  ASSERT_TRUE(*s.NextElement());
  ASSERT_TRUE(s.EnterArray());
  ASSERT_TRUE(*s.NextElement());
  EXPECT_EQ(s.Skip().error().message, "exceeded max depth at offset 3");
}

// Skip must leave the reader just after the value, wherever the value sits.
TEST(Reader, SkipThenReadTheNextValue) {
  const std::string_view values[] = {
      "null", "-1.5e3", R"("s\"\\")", "[]", "{}", R"({"a":[1,{"b":"}"}],"c":"]"})", "[[[\"x\"]],{}]",
  };
  for (std::string_view v : values) {
    const std::string text = "{\"skip\": " + std::string(v) + " , \"read\": \"after\"}";
    Reader r(text);
    std::string_view key;
    ASSERT_TRUE(r.EnterObject());
    ASSERT_TRUE(*r.NextMember(key));
    EXPECT_EQ(key, "skip");
    ASSERT_TRUE(r.Skip()) << text;
    ASSERT_TRUE(*r.NextMember(key)) << text;
    EXPECT_EQ(key, "read");
    auto s = r.ReadString();
    ASSERT_TRUE(s) << text;
    EXPECT_EQ(*s, "after");
    EXPECT_FALSE(*r.NextMember(key));
    EXPECT_TRUE(r.Finish()) << text;
  }
}

TEST(Reader, ReadingTheWrongKindFailsAndTheErrorSticks) {
  Reader r(R"({"n": 12})");
  std::string_view key;
  ASSERT_TRUE(r.EnterObject());
  ASSERT_TRUE(*r.NextMember(key));
  auto s = r.ReadString();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "expected string, found number at offset 6");
  EXPECT_EQ(r.Offset(), 6u);
  // The reader does not go on past a fault, even to the value that is really there.
  auto n = r.ReadNumber();
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "expected string, found number at offset 6");
  EXPECT_FALSE(r.Finish());
}

// The members are handed out in order; other top-level kinds come back after the whole text
// has been checked, and a fault in the text or from a member ends the read.
TEST(ReadObject, MembersKindsAndFaults) {
  struct Case {
    std::string_view text;
    std::string want;  // the members read and the kind found, or the error
  };
  const Case cases[] = {
      {R"({"a": 1, "b": [2], "a": "x"})", "a=1 b a=\"x\" object"},
      {" null ", "null"},
      {"{}", "object"},
      {R"(["a"])", "array"},
      {"7", "number"},
      {R"(["a", x])", "invalid character 'x' looking for beginning of value at offset 6"},
      {R"({"a": 1} [])", "a=1 invalid character '[' after top-level value at offset 9"},
      {R"({"a": 1, "stop": 2, "b": x})", "a=1 stopped at offset 16"},
      {R"({"a": 1,})", "a=1 invalid character '}' looking for beginning of object key string at offset 8"},
      {"", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    std::string got;
    auto kind = ReadObject(r, [&](std::string_view key) -> errors::Status {
      if (key == "stop") return errors::Errorf("stopped at offset %d", r.Offset());
      got += key;
      errors::Status st = key == "b" ? r.Skip() : (got += '=', walk(r, got));
      got += ' ';
      return st;
    });
    got += kind ? KindName(*kind) : kind.error().message;
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(KindName, NamesAsGoDoes) {
  EXPECT_STREQ(KindName(Kind::Bool), "bool");
  EXPECT_STREQ(KindName(Kind::Object), "object");
}

}  // namespace
}  // namespace json
