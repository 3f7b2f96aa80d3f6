#include "yaml/parse.h"

#include <gtest/gtest.h>

namespace yaml {
namespace {

TEST(Parse, NodesKeepLineTagAndStyle) {
  auto doc = Parse("# c\na: plain\nb: 'quoted'\nc: !!str tagged\nd:\n  - &x 1\n  - *x\n");
  ASSERT_TRUE(doc.has_value());
  const Node& root = *doc->root;
  ASSERT_EQ(root.kind, Kind::Mapping);
  EXPECT_EQ(root.line, 2);
  ASSERT_EQ(root.size, 8u);
  const Node& plain = *root.child(1);
  EXPECT_TRUE(plain.implicit);
  EXPECT_EQ(plain.value, "plain");
  EXPECT_EQ(plain.line, 2);
  EXPECT_FALSE(root.child(3)->implicit);
  EXPECT_EQ(root.child(5)->tag, "tag:yaml.org,2002:str");
  const Node& seq = *root.child(7);
  ASSERT_EQ(seq.kind, Kind::Sequence);
  EXPECT_EQ(seq.line, 6);
  ASSERT_EQ(seq.size, 2u);
  EXPECT_EQ(seq.child(1)->kind, Kind::Alias);
  EXPECT_EQ(seq.child(1)->alias, seq.child(0));
  EXPECT_EQ(seq.child(1)->line, 7);
}

TEST(Parse, EmptyTexts) {
  for (std::string t : {"", "\n", "# only\n# comments\n"}) {
    auto doc = Parse(t);
    ASSERT_TRUE(doc.has_value()) << t;
    EXPECT_EQ(doc->root, nullptr) << t;
  }
}

TEST(Parse, SyntaxErrors) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"a: 1\nb: c: d\n", "yaml: line 2: mapping values are not allowed in this context"},
      {"a: 1\n\tb: 2\n", "yaml: line 2: found a tab character that violates indentation"},
      {"@a\n", "yaml: line 1: found character that cannot start any token"},
      {"a: [1, 2\n", "yaml: line 2: did not find expected ',' or ']'"},
      {"a: 'open\n", "yaml: line 2: found unexpected end of stream"},
      {"a:\n  - b\n  c: d\n", "yaml: line 3: did not find expected '-' indicator"},
      {std::string("a: \x01\n", 6), "yaml: control characters are not allowed"},
      {std::string("a: \xff\xfe\n", 7), "yaml: invalid leading UTF-8 octet"},
  };
  for (const auto& c : cases) {
    auto doc = Parse(c.text);
    ASSERT_FALSE(doc.has_value()) << c.text;
    EXPECT_EQ(doc.error().message, c.want) << c.text;
  }
}

TEST(Parse, Limits) {
  Limits small;
  small.max_bytes = 10;
  small.max_depth = 3;
  auto tooLong = Parse("a: 12345678", small);
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error().message, "yaml: input of 11 bytes is larger than the limit of 10 bytes");

  ASSERT_TRUE(Parse("[[[]]]", small).has_value());
  auto deep = Parse("[[[[]]]]", small);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "yaml: line 1: exceeded max depth of 3");

  Limits few;
  few.max_nodes = 5;
  ASSERT_TRUE(Parse("[1, 2, 3, 4]", few).has_value());
  auto many = Parse("[1, 2, 3, 4, 5]", few);
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().message, "yaml: line 1: document has more than 5 nodes");

  std::string nested = "a:\n  " + std::string(10000, '[') + std::string(10000, ']');
  auto tooDeep = Parse(nested);
  ASSERT_FALSE(tooDeep.has_value());
  EXPECT_EQ(tooDeep.error().message, "yaml: line 2: exceeded max depth of 100");
}

}  // namespace
}  // namespace yaml

namespace yaml {
namespace {

TEST(ParseStream, EveryDocumentWithItsOwnAnchors) {
  struct Case {
    std::string text;
    std::vector<std::string> firstKeys;  // each document's first key, "" for an empty document
  };
  const Case cases[] = {
      {"", {}},
      {"# only a comment\n", {}},
      {"a: 1\n", {"a"}},
      {"a: 1\n---\nb: 2\n", {"a", "b"}},
      {"---\na: 1\n---\n---\nc: 3\n...\n", {"a", "", "c"}},
      // An anchor of one document is unknown in the next: each is read on its own.
      {"a: &x 1\n---\nb: &x 2\nc: *x\n", {"a", "b"}},
  };
  for (const Case& c : cases) {
    auto docs = ParseStream(c.text);
    ASSERT_TRUE(docs.has_value()) << c.text << ": " << docs.error().message;
    ASSERT_EQ(docs->size(), c.firstKeys.size()) << c.text;
    for (std::size_t i = 0; i < docs->size(); ++i) {
      const Node* root = (*docs)[i].root;
      if (c.firstKeys[i].empty()) {
        EXPECT_TRUE(root == nullptr || root->kind == Kind::Scalar) << c.text;
      } else {
        ASSERT_NE(root, nullptr) << c.text;
        EXPECT_EQ(root->first->value, c.firstKeys[i]) << c.text;
      }
    }
  }
  auto aliased = ParseStream("a: &x 1\n---\nb: &x 2\nc: *x\n");
  ASSERT_TRUE(aliased.has_value());
  EXPECT_EQ((*aliased)[1].root->child(3)->alias->value, "2");
}

TEST(ParseStream, ErrorsNameTheStreamLine) {
  auto docs = ParseStream("a: 1\n---\nb: [\n");
  ASSERT_FALSE(docs.has_value());
  EXPECT_NE(docs.error().message.find("yaml: line"), std::string::npos) << docs.error().message;
  auto unknown = ParseStream("a: &x 1\n---\nb: *x\n");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message, "yaml: line 3: unknown anchor 'x' referenced");
}

}  // namespace
}  // namespace yaml
