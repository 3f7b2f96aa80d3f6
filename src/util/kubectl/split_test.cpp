#include "util/kubectl/split.h"

#include <gtest/gtest.h>

namespace {

using util::CutStream;
using util::JoinObjects;
using util::StreamObjects;
using Parts = std::vector<std::string>;

TEST(CutStream, Cases) {
  struct Case {
    const char* name;
    std::string stream;
    std::size_t parts;
    std::string prefix;
    Parts body;
  };
  const Case cases[] = {
      {"kinds of the prefix wherever they stand; the body split 2 + 1",
       "kind: A\n---\nkind: Namespace\nname: n\n---\nkind: B\n---\nkind: \"ClusterRole\"\n---\nkind: C\n", 2,
       "kind: Namespace\nname: n\n---\nkind: \"ClusterRole\"\n", {"kind: A\n---\nkind: B\n", "kind: C\n"}},
      {"a nested kind is no object's kind", "kind: RoleBinding\nroleRef:\n  kind: Role\n---\nkind: X\n", 3,
       "kind: RoleBinding\nroleRef:\n  kind: Role\n", {"kind: X\n"}},
      {"separators with blanks or a comment; empty and comment-only documents dropped",
       "---\nkind: A\n---   \n\n# note\n--- # c\nkind: B\n---\n", 5, "", {"kind: A\n", "kind: B\n"}},
      {"lines that only begin with dashes are content", "kind: A\nx: |\n  ---\n---- x\n---\nkind: B", 1, "",
       {"kind: A\nx: |\n  ---\n---- x\n---\nkind: B\n"}},
      {"a last document without a line feed gets one", "kind: A\n---\nkind: B", 2, "", {"kind: A\n", "kind: B\n"}},
      {"only the prefix", "kind: Namespace\n---\nkind: ServiceAccount\n", 4,
       "kind: Namespace\n---\nkind: ServiceAccount\n", {}},
      {"nothing at all", "\n# only a comment\n", 4, "", {}},
      {"parts as even as they go: 3 + 3 + 2 + 2 of ten", "a: 1\n---\na: 2\n---\na: 3\n---\na: 4\n---\na: 5\n---\n"
       "a: 6\n---\na: 7\n---\na: 8\n---\na: 9\n---\na: 10\n", 4, "",
       {"a: 1\n---\na: 2\n---\na: 3\n", "a: 4\n---\na: 5\n---\na: 6\n", "a: 7\n---\na: 8\n", "a: 9\n---\na: 10\n"}},
  };
  for (const auto& c : cases) {
    auto cut = CutStream(c.stream, c.parts);
    EXPECT_EQ(cut.prefix, c.prefix) << c.name;
    EXPECT_EQ(cut.body, c.body) << c.name;
  }
}

// Objects are named from their own fields, never from a nested record's, and keep their text.
TEST(StreamObjects, NamesEachObject) {
  const std::string stream =
      "# head\n---\napiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: d\n  namespace: ns\n"
      "spec:\n  template:\n    metadata:\n      name: inner\n      namespace: other\n---\n"
      "apiVersion: v1\nkind: Namespace\nmetadata: {name: ns}\n";
  auto got = StreamObjects(stream);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].apiVersion, "apps/v1");
  EXPECT_EQ((*got)[0].kind, "Deployment");
  EXPECT_EQ((*got)[0].namespace_, "ns");
  EXPECT_EQ((*got)[0].name, "d");
  EXPECT_TRUE((*got)[0].text.starts_with("apiVersion: apps/v1\n"));
  EXPECT_EQ((*got)[1].namespace_, "");
  EXPECT_EQ((*got)[1].name, "ns");
  EXPECT_EQ(JoinObjects({&(*got)[1], &(*got)[0]}), std::string((*got)[1].text) + "---\n" + std::string((*got)[0].text));

  auto broken = StreamObjects("kind: A\n---\n- a list\n");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message, "document 2: not a mapping of an object's fields");
}

}  // namespace
