#include "yaml/decode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "yaml/test_records.h"

namespace yaml {
namespace {

using yamltest::Root;

Root decodeOk(const std::string& text) {
  Root r;
  auto st = Unmarshal(text, r);
  EXPECT_TRUE(st.has_value()) << text << "\n" << (st ? "" : st.error().message);
  return r;
}

std::string decodeError(const std::string& text) {
  Root r;
  auto st = Unmarshal(text, r);
  EXPECT_FALSE(st.has_value()) << text;
  return st ? "" : st.error().message;
}

TEST(Decode, TextTakesAnyScalarAsWritten) {
  for (std::string t : {"true", "True", "yes", "1.10", "0x1F", "'quoted'", "2001-12-14", "a b  c"}) {
    std::string want = t == "'quoted'" ? "quoted" : t;
    EXPECT_EQ(decodeOk("text: " + t).Text, want) << t;
  }
  EXPECT_EQ(decodeOk("text: |\n  two\n  lines\n").Text, "two\nlines\n");
  EXPECT_EQ(decodeOk("mode: strict").Mode.value, "strict");
}

TEST(Decode, IntegersAndWholeFloats) {
  struct Case {
    std::string text;
    std::int64_t want;
  };
  for (const Case& c : {Case{"0x1F", 31}, Case{"017", 15}, Case{"0b101", 5}, Case{"-0x10", -16}, Case{"+7", 7},
                        Case{"1_000", 1000}, Case{"3.0", 3}, Case{"1e3", 1000}, Case{"08", 8}, Case{"0o17", 15}}) {
    EXPECT_EQ(decodeOk("int: " + c.text).Int, c.want) << c.text;
  }
}

TEST(Decode, Mismatches) {
  struct Case {
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"int: three", "line 1: cannot unmarshal !!str `three` into int"},
      {"int: 2.7", "line 1: cannot unmarshal !!float `2.7` into int"},
      {"int: 1e30", "line 1: cannot unmarshal !!float `1e30` into int"},
      {"int: .nan", "line 1: cannot unmarshal !!float `.nan` into int"},
      {"int: 9223372036854775808", "line 1: cannot unmarshal !!int `9223372...` into int"},
      {"int: '3'", "line 1: cannot unmarshal !!str `3` into int"},
      {"int: 2001-12-14", "line 1: cannot unmarshal !!timestamp `2001-12-14` into int"},
      {"int: [1]", "line 1: cannot unmarshal !!seq into int"},
      {"flag: 'true'", "line 1: cannot unmarshal !!str `true` into bool"},
      {"flag: 1", "line 1: cannot unmarshal !!int `1` into bool"},
      {"maybeFlag: yess", "line 1: cannot unmarshal !!str `yess` into bool"},
      {"text: {a: b}", "line 1: cannot unmarshal !!map into string"},
      {"texts: abc", "line 1: cannot unmarshal !!str `abc` into []string"},
      {"items: {a: b}", "line 1: cannot unmarshal !!map into []main.Item"},
      {"items: [x]", "line 1: cannot unmarshal !!str `x` into main.Item"},
      {"labels: [a]", "line 1: cannot unmarshal !!seq into map[string]string"},
      {"labels: {a: [b]}", "line 1: cannot unmarshal !!seq into string"},
      {"middle: 7", "line 1: cannot unmarshal !!int `7` into main.Middle"},
      {"mode: [x]", "line 1: cannot unmarshal !!seq into main.Name"},
      {"int: !custom 5", "line 1: cannot unmarshal !custom `5` into int"},
      // Long values are cut to seven characters, counted as characters, not bytes.
      {"text: x\nint: abcdefghij", "line 2: cannot unmarshal !!str `abcdefghij` into int"},
      {"text: x\nint: abcdefghijk", "line 2: cannot unmarshal !!str `abcdefg...` into int"},
      {"int: ééééééééééé", "line 1: cannot unmarshal !!str `ééééééé...` into int"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeError(c.text), "yaml: unmarshal errors:\n  " + c.line) << c.text;
  }
}

TEST(Decode, EveryMismatchIsListedInDocumentOrder) {
  const std::string text =
      "int: a\n"
      "flag: b\n"
      "middle:\n"
      "  count: c\n"
      "  schedule: [d]\n"
      "items:\n"
      "  - name: e\n"
      "    poll: f\n";
  EXPECT_EQ(decodeError(text),
            "yaml: unmarshal errors:\n"
            "  line 1: cannot unmarshal !!str `a` into int\n"
            "  line 2: cannot unmarshal !!str `b` into bool\n"
            "  line 4: cannot unmarshal !!str `c` into int\n"
            "  line 5: cannot unmarshal !!seq into string\n"
            "  line 8: cannot unmarshal !!str `f` into int");
}

TEST(Decode, NullsAndOptionals) {
  Root r = decodeOk("text: ~\nint: null\nmaybeFlag:\nmaybeText: NULL\nmaybeItem: ~\nlabels: ~\ntexts: ~\n");
  EXPECT_EQ(r.Text, "");
  EXPECT_FALSE(r.MaybeFlag.has_value());
  EXPECT_FALSE(r.MaybeText.has_value());
  EXPECT_FALSE(r.MaybeItem.has_value());

  // Present with a false, empty or zero value is not absent.
  r = decodeOk("maybeFlag: false\nmaybeText: ''\nmaybeItem: {}\n");
  ASSERT_TRUE(r.MaybeFlag.has_value());
  EXPECT_FALSE(*r.MaybeFlag);
  ASSERT_TRUE(r.MaybeText.has_value());
  EXPECT_EQ(*r.MaybeText, "");
  EXPECT_TRUE(r.MaybeItem.has_value());

  // A quoted null is text.
  EXPECT_EQ(decodeOk("maybeText: 'null'").MaybeText, "null");
}

TEST(Decode, ListsAndMaps) {
  Root r = decodeOk("texts: [a, 1, true, ~]\nitems:\n  - name: x\n    poll: 0\n  - ~\nlabels: {a: 1, b: ~, 3: yes}\n");
  EXPECT_EQ(r.Texts, (std::vector<std::string>{"a", "1", "true", ""}));
  ASSERT_EQ(r.Items.size(), 2u);
  EXPECT_EQ(r.Items[0].Name, "x");
  EXPECT_EQ(r.Items[0].Poll, 0);
  EXPECT_EQ(r.Items[1].Name, "");
  EXPECT_EQ(r.Labels, (std::map<std::string, std::string>{{"3", "yes"}, {"a", "1"}, {"b", ""}}));
}

TEST(Decode, KeysAreExactAndUnknownOnesIgnoredAtEveryLevel) {
  Root r = decodeOk(
      "Text: no\n"
      "text: yes\n"
      "unknown: {deep: [1, 2, {x: y}]}\n"
      "middle: {Schedule: no, schedule: s, other: 1, enabled: on, count: 4}\n"
      "items: [{name: a, extra: b}]\n");
  EXPECT_EQ(r.Text, "yes");
  EXPECT_EQ(r.Middle.Schedule, "s");
  // Inline keys stand beside the embedding record's own.
  EXPECT_EQ(r.Middle.Base.Enabled, "on");
  EXPECT_EQ(r.Middle.Base.Count, 4);
  ASSERT_EQ(r.Items.size(), 1u);
  EXPECT_EQ(r.Items[0].Name, "a");
}

TEST(Decode, RepeatedKeys) {
  // The last value wins; a repeated record key fills the same record again.
  Root r = decodeOk("text: a\ntext: b\nmiddle: {schedule: s}\nmiddle: {count: 2}\n");
  EXPECT_EQ(r.Text, "b");
  EXPECT_EQ(r.Middle.Schedule, "s");
  EXPECT_EQ(r.Middle.Base.Count, 2);
}

TEST(Decode, AnchorsAliasesAndMergeKeys) {
  Root r = decodeOk(
      "base: &b {enabled: 'true', count: 3, schedule: daily}\n"
      "over: &o {count: 9}\n"
      "middle:\n"
      "  <<: [*o, *b]\n"
      "  schedule: weekly\n"
      "texts: &t [a, b]\n"
      "labels:\n"
      "  <<: {x: '1'}\n"
      "  y: '2'\n"
      "items: [{name: &n one}, {name: *n}]\n");
  EXPECT_EQ(r.Middle.Base.Enabled, "true");
  EXPECT_EQ(r.Middle.Base.Count, 9);  // earlier maps of a merge list win
  EXPECT_EQ(r.Middle.Schedule, "weekly");
  EXPECT_EQ(r.Labels, (std::map<std::string, std::string>{{"x", "1"}, {"y", "2"}}));
  ASSERT_EQ(r.Items.size(), 2u);
  EXPECT_EQ(r.Items[1].Name, "one");

  // A mismatch inside an aliased node names the anchored node's line.
  EXPECT_EQ(decodeError("a: &a abc\nint: *a\n"), "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `abc` into int");
}

TEST(Decode, FatalErrors) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"middle: &m {<<: *m}\n", "yaml: line 1: anchor 'm' value contains itself"},
      {"middle: {<<: 5}\n", "yaml: line 1: map merge requires map or sequence of maps as the value"},
      {"middle: {<<: [{count: 1}, 5]}\n", "yaml: line 1: map merge requires map or sequence of maps as the value"},
      {"text: !!int abc\n", "yaml: line 1: cannot decode !!str `abc` as a !!int"},
      // Long values are cut as in mismatches (10 characters whole, 11 cut, counted in runes).
      {"text: !!int abcdefghij\n", "yaml: line 1: cannot decode !!str `abcdefghij` as a !!int"},
      {"text: !!int abcdefghijk\n", "yaml: line 1: cannot decode !!str `abcdefg...` as a !!int"},
      {"text: !!bool \"s\u00e9cr\u00e8t-p\u00e2ssw\u00f6rd\"\n",
       "yaml: line 1: cannot decode !!str `s\u00e9cr\u00e8t-...` as a !!bool"},
      {"text: !!binary '!!'\n", "yaml: line 1: !!binary value contains invalid base64 data"},
      {"text: *nowhere\n", "yaml: line 1: unknown anchor 'nowhere' referenced"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeError(c.text), c.want) << c.text;
  EXPECT_EQ(decodeOk("text: !!binary aGVsbG8=").Text, "hello");
}

TEST(Decode, RootAndDocuments) {
  EXPECT_EQ(decodeOk("").Text, "");
  EXPECT_EQ(decodeOk("# only a comment\n").Text, "");
  EXPECT_EQ(decodeOk("~").Text, "");
  EXPECT_EQ(decodeOk("text: first\n---\ntext: second\n").Text, "first");
  // Whatever follows the first document is not read, not even when it is broken.
  EXPECT_EQ(decodeOk("text: first\n---\n: : [\n").Text, "first");
  EXPECT_EQ(decodeError("hello"), "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `hello` into main.Root");
  EXPECT_EQ(decodeError("- a"), "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into main.Root");
}

TEST(Decode, AliasBombStopsEarly) {
  std::string text = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  for (char c = 'b'; c <= 'j'; c++) {
    text += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; i++) text += std::string(i ? ", *" : "*") + prev;
    text += "]\n";
    prev = c;
  }
  // Merge keys re-read whole mappings: the same blow-up through records.
  std::string merges = "m0: &m0 {count: 1}\n";
  for (int level = 1; level <= 9; level++) {
    merges += "m" + std::to_string(level) + ": &m" + std::to_string(level) + " {<<: [";
    for (int i = 0; i < 10; i++) merges += std::string(i ? ", *m" : "*m") + std::to_string(level - 1);
    merges += "]}\n";
  }
  // A list of lists meets a list of texts: each inner list is one mismatch, never expanded.
  std::string listError = decodeError(text + "texts: *j\n");
  EXPECT_EQ(std::count(listError.begin(), listError.end(), '\n'), 10) << listError;
  EXPECT_EQ(decodeError(merges + "middle: *m9\n"), "yaml: document contains excessive aliasing");
  // Unknown keys are never expanded, so the same bomb under them costs nothing.
  decodeOk(text + "unknown: *j\n");
}

}  // namespace
}  // namespace yaml
