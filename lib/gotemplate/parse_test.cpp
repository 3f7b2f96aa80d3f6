#include "gotemplate/parse.h"

#include <gtest/gtest.h>

#include "gotemplate/builtins.h"

namespace gotemplate {
namespace {

errors::Result<TreeSet> parse(const std::string& text, const FuncMap& funcs = {}) {
  return ParseTrees("t", std::make_shared<const std::string>(text), funcs, Builtins());
}

// Every node prints back to source; else-if chains print in their nested form, and both
// assignment and declaration print as ":=".
TEST(Parse, TreePrintsBackToSource) {
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {"", ""},
      {"some text", "some text"},
      {"{{.X}}", "{{.X}}"},
      {"{{.X.Y.Z}}", "{{.X.Y.Z}}"},
      {"{{$x := .X | .Y}}", "{{$x := .X | .Y}}"},
      {"{{$x := 1}}{{$x = 2}}", "{{$x := 1}}{{$x := 2}}"},
      {"{{ printf  \"%d\"   ( len .X ) }}", "{{printf \"%d\" (len .X)}}"},
      {"{{(.X).Y.Z}}", "{{(.X).Y.Z}}"},
      {"{{$.X}}{{$}}", "{{$.X}}{{$}}"},
      {"{{1 -2 0x1F 1.5 'a' true nil `raw` \"q\\n\"}}", "{{1 -2 0x1F 1.5 'a' true nil `raw` \"q\\n\"}}"},
      {"{{if .X}}a{{else}}b{{end}}", "{{if .X}}a{{else}}b{{end}}"},
      {"{{if .X}}a{{else if .Y}}b{{else}}c{{end}}", "{{if .X}}a{{else}}{{if .Y}}b{{else}}c{{end}}{{end}}"},
      {"{{with .X}}a{{else with .Y}}b{{end}}", "{{with .X}}a{{else}}{{with .Y}}b{{end}}{{end}}"},
      {"{{range $i, $e := .X}}{{$e}}{{break}}{{continue}}{{else}}none{{end}}",
       "{{range $i, $e := .X}}{{$e}}{{break}}{{continue}}{{else}}none{{end}}"},
      {"{{template \"a\"}}{{template `b` .X}}", "{{template \"a\"}}{{template \"b\" .X}}"},
      {"{{block \"b\" .}}in{{end}}", "{{template \"b\" .}}"},
      {"{{/* gone */}}a{{- 1 -}} b", "a{{1}}b"},
  };
  for (const auto& c : cases) {
    auto trees = parse(c.input);
    ASSERT_TRUE(trees) << c.input << ": " << trees.error().message;
    EXPECT_EQ(trees->at("t")->root->String(), c.want) << c.input;
  }
}

TEST(Parse, DefinitionsBecomeTreesOfTheirOwn) {
  auto trees = parse("a{{define \"x\"}}X{{.}}{{end}}b{{block \"y\" 1}}Y{{end}}");
  ASSERT_TRUE(trees) << trees.error().message;
  EXPECT_EQ(trees->size(), 3u);
  EXPECT_EQ(trees->at("t")->root->String(), "ab{{template \"y\" 1}}");
  EXPECT_EQ(trees->at("x")->root->String(), "X{{.}}");
  EXPECT_EQ(trees->at("y")->root->String(), "Y");
  EXPECT_EQ(trees->at("x")->parseName, "t");
}

TEST(Parse, FunctionNamesResolveAgainstTheTable) {
  FuncMap funcs;
  Define(funcs, "mine", {}, false, [](Args) -> errors::Result<Value> { return Value::Int(1); });
  EXPECT_TRUE(parse("{{mine}}", funcs));
  auto missing = parse("\n{{mine}}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "template: t:2: function \"mine\" not defined");
}

TEST(Parse, DeepNestingStopsWithAnError) {
  std::string parens(100000, '(');
  auto p = parse("{{" + parens + "1");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "template: t:1: exceeded maximum nesting depth (1000)");
  std::string ifs;
  for (int i = 0; i < 5000; i++) ifs += "{{if 1}}";
  auto q = parse(ifs);
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().message, "template: t:1: exceeded maximum nesting depth (1000)");
  std::string ok;
  for (int i = 0; i < 200; i++) ok += "{{if 1}}";
  for (int i = 0; i < 200; i++) ok += "{{end}}";
  EXPECT_TRUE(parse(ok));
}

TEST(Parse, ErrorsNameTheLineOfTheFault) {
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {"a\nb{{if}}", "template: t:2: missing value for if"},
      {"{{with .X}}a{{else with}}b{{end}}", "template: t:1: missing value for with"},
      {"{{range .X}}{{else with .Y}}{{end}}", "template: t:1: unexpected <with> in input"},
      {"{{.X\n\n| 1}}", "template: t:3: non executable command in pipeline stage 2"},
      {"{{if .X}}\n{{.Y\n", "template: t:3: unclosed action started at t:2"},
      {"{{define \"a\"}}a{{end}}{{define \"a\"}}b{{end}}", "template: t:1: template: multiple definition of template \"a\""},
      {"{{1 2 | 3}}", "template: t:1: non executable command in pipeline stage 2"},
      {"{{complex 1i}}", "template: t:1: function \"complex\" not defined"},
      {"{{1i}}", "template: t:1: complex constants are not supported: 1i"},
  };
  for (const auto& c : cases) {
    auto p = parse(c.input);
    ASSERT_FALSE(p) << c.input;
    EXPECT_EQ(p.error().message, c.error) << c.input;
  }
}

}  // namespace
}  // namespace gotemplate
