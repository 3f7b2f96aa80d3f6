// Execution over records, optional values, shared maps and registered functions: the data
// kinds that decoded JSON cannot show. Expected texts are those of Go's engine.
#include <gtest/gtest.h>

#include "gotemplate/gotemplate.h"
#include "gotemplate/test_record.h"

namespace gotemplate {
namespace {

Value proxy(std::string scheme, std::string host, std::int64_t port) {
  return record("main.HTTPProxy", {{"Scheme", Value::String(std::move(scheme))},
                                   {"Host", Value::String(std::move(host))},
                                   {"Port", Value::Int(port)},
                                   {"Username", Value::String("")},
                                   {"Password", Value::String("")}});
}

std::shared_ptr<const Record> proxyProto() {
  return std::make_shared<TestRecord>("main.HTTPProxy", std::vector<std::pair<std::string, Value>>{
                                                            {"Scheme", Value::String("")},
                                                            {"Host", Value::String("")},
                                                            {"Port", Value::Int(0)},
                                                            {"Username", Value::String("")},
                                                            {"Password", Value::String("")}});
}

Value environment(std::string name, std::optional<Value> httpProxy, std::optional<Value> poll) {
  return record("main.Environment",
                {{"Name", Value::String(std::move(name))},
                 {"PollInterval", Value::Pointer("int", std::move(poll))},
                 {"HTTPProxy", Value::Pointer("main.HTTPProxy", std::move(httpProxy), proxyProto())}});
}

// A configuration-like record held by pointer, as templates receive it.
Value config() {
  Value cassandra = record("main.Cassandra",
                           {{"Component", record("main.Component", {{"Enabled", Value::String("True")}})},
                            {"Host", Value::String("db")}},
                           {"Component"});
  Value envs = Value::List({environment("prod", std::nullopt, std::nullopt),
                            environment("test", proxy("HTTPS", "env-proxy.local", 0), Value::Int(5))},
                           "[]main.Environment");
  return Value::Pointer("main.Config", record("main.Config", {{"Namespace", Value::String("prod")},
                                                              {"Cassandra", cassandra},
                                                              {"HTTPProxy", Value::Pointer("main.HTTPProxy", proxy("http", "proxy.local", 3128), proxyProto())},
                                                              {"ValidateServiceAccounts", Value::Pointer("bool", Value::Bool(false))},
                                                              {"Missing", Value::Pointer("bool", std::nullopt)},
                                                              {"Environments", envs},
                                                              {"Proxies", Value::List({proxy("http", "proxy.local", 3128),
                                                                                       proxy("http", "proxy.local", 3128),
                                                                                       proxy("http", "proxy.local", 80)},
                                                                                      "[]main.HTTPProxy")}}));
}

FuncMap functions() {
  FuncMap f;
  Define(f, "toUpper", {ParamType::String()}, false, [](Args a) -> errors::Result<Value> {
    std::string s = a[0].AsString();
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Value::String(s);
  });
  Define(f, "negate", {ParamType::Bool()}, false, [](Args a) -> errors::Result<Value> { return Value::Bool(!a[0].AsBool()); });
  Define(f, "namespaceOf", {ParamType::RecordPointer("main.Config")}, false, [](Args a) -> errors::Result<Value> {
    return *a[0].AsPointer().target->RecordPtr()->Field("Namespace");
  });
  Define(f, "fail", {ParamType::String()}, true, [](Args a) -> errors::Result<Value> { return errors::Fail("\n|\n|\n" + a[0].AsString()); });
  Define(f, "makeBoolMap", {}, false, [](Args) -> errors::Result<Value> { return Value::BoolMap(std::make_shared<BoolMapData>()); });
  Define(f, "addBoolMapEntry", {ParamType::BoolMap(), ParamType::String()}, false, [](Args a) -> errors::Result<Value> {
    (*a[0].AsBoolMap())[a[1].AsString()] = true;
    return Value::Bool(true);
  });
  Define(f, "join", {ParamType::String(), ParamType::String()}, false,
         [](Args a) -> errors::Result<Value> {
           std::string out;
           for (std::size_t i = 1; i < a.size(); i++) out += (i > 1 ? a[0].AsString() : "") + a[i].AsString();
           return Value::String(out);
         },
         true);
  return f;
}

std::string render(const std::string& text, const Value& data) {
  Template t("t.tmpl");
  t.Funcs(functions());
  if (auto s = t.Parse(text); !s) return "PARSE: " + s.error().message;
  auto out = t.Execute(data);
  if (!out) return "EXEC: " + out.error().message;
  return *out;
}

TEST(Execute, RecordsAndOptionalValues) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"{{.Namespace}}", "prod"},
      {"{{.Cassandra.Enabled}}|{{.Cassandra.Component.Enabled}}|{{.Cassandra.Host}}", "True|True|db"},
      {"{{.HTTPProxy}}", "{http proxy.local 3128  }"},
      {"{{.HTTPProxy.Host}}", "proxy.local"},
      {"{{printf \"%v\" (index .Environments 1).HTTPProxy}}", "&{HTTPS env-proxy.local 0  }"},
      {"{{printf \"%T|%T|%T\" . .Cassandra .Environments}}", "*main.Config|main.Cassandra|[]main.Environment"},
      {"{{range .Environments}}{{.Name}} {{end}}", "prod test "},
      {"{{with $e := index .Environments 1}}{{$e.PollInterval}}{{end}}", "5"},
      // An optional holding false is a present pointer: true in if, printed as its value.
      {"{{if .ValidateServiceAccounts}}y{{else}}n{{end}} {{.ValidateServiceAccounts}}", "y false"},
      {"{{if .Missing}}y{{else}}n{{end}} {{.Missing}} {{print .Missing}}", "n <nil> <nil>"},
      {"{{(index .Environments 0).HTTPProxy}}", "<nil>"},
      {"{{printf \"%v|%s|%d\" .Missing .Missing .Missing}}", "<nil>|%!s(*bool=<nil>)|0"},
      {"{{eq (index .Environments 0).HTTPProxy nil}}", "true"},
      // Records compare by value, field by field; records of different types are unequal.
      {"{{eq (index .Proxies 0) (index .Proxies 1)}} {{eq (index .Proxies 0) (index .Proxies 2)}} "
       "{{eq (index .Proxies 0) .Cassandra}} {{ne (index .Proxies 0) (index .Proxies 1)}}",
       "true false false false"},
      {"{{eq .HTTPProxy .HTTPProxy}} {{eq .HTTPProxy (index .Environments 1).HTTPProxy}}", "true false"},
      {"{{eq .HTTPProxy .Cassandra}}",
       "EXEC: template: t.tmpl:1:2: executing \"t.tmpl\" at <eq .HTTPProxy .Cassandra>: error calling eq: non-comparable "
       "types &{http proxy.local %!s(int=3128)  }: *main.HTTPProxy, main.Cassandra: {{True} db}"},
      {"{{negate .ValidateServiceAccounts}}", "true"},
      {"{{namespaceOf .}} {{namespaceOf $}}", "prod prod"},
      {"{{.HTTPProxy.Nope}}",
       "EXEC: template: t.tmpl:1:12: executing \"t.tmpl\" at <.HTTPProxy.Nope>: can't evaluate field Nope in type "
       "*main.HTTPProxy"},
      {"{{.Nope}}", "EXEC: template: t.tmpl:1:2: executing \"t.tmpl\" at <.Nope>: can't evaluate field Nope in type *main.Config"},
      {"{{(index .Environments 0).Nope}}",
       "EXEC: template: t.tmpl:1:23: executing \"t.tmpl\" at <0>: can't evaluate field Nope in type main.Environment"},
      {"{{(index .Environments 0).HTTPProxy.Host}}",
       "EXEC: template: t.tmpl:1:23: executing \"t.tmpl\" at <0>: nil pointer evaluating *main.HTTPProxy.Host"},
      {"{{(index .Environments 0).HTTPProxy.Nope}}",
       "EXEC: template: t.tmpl:1:23: executing \"t.tmpl\" at <0>: can't evaluate field Nope in type *main.HTTPProxy"},
      {"{{toUpper .ValidateServiceAccounts}}",
       "EXEC: template: t.tmpl:1:10: executing \"t.tmpl\" at <.ValidateServiceAccounts>: wrong type for value; expected "
       "string; got *bool"},
      {"{{negate .Missing}}",
       "EXEC: template: t.tmpl:1:9: executing \"t.tmpl\" at <.Missing>: dereference of nil pointer of type bool"},
      {"{{.Namespace.x}}", "EXEC: template: t.tmpl:1:12: executing \"t.tmpl\" at <.Namespace.x>: can't evaluate field x in type string"},
      {"{{index .Cassandra 0}}",
       "EXEC: template: t.tmpl:1:2: executing \"t.tmpl\" at <index .Cassandra 0>: error calling index: can't index item of "
       "type main.Cassandra"},
      {"{{range .Cassandra}}{{end}}",
       "EXEC: template: t.tmpl:1:8: executing \"t.tmpl\" at <.Cassandra>: range can't iterate over {{True} db}"},
      {"{{.Namespace 1}}",
       "EXEC: template: t.tmpl:1:2: executing \"t.tmpl\" at <.Namespace>: Namespace has arguments but cannot be invoked as "
       "function"},
  };
  Value data = config();
  for (const auto& c : cases) EXPECT_EQ(render(c.text, data), c.want) << c.text;
}

TEST(Execute, FunctionsAndTheirErrors) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"{{join \",\" \"a\" \"b\" \"c\"}} {{join \"-\"}}", "a,b,c "},
      {"{{\"x\" | join \"+\" \"w\"}}", "w+x"},
      {"a\n  {{fail \"bad key\"}}",
       "EXEC: template: t.tmpl:2:4: executing \"t.tmpl\" at <fail \"bad key\">: error calling fail: \n|\n|\nbad key"},
      {"{{join}}", "EXEC: template: t.tmpl:1:2: executing \"t.tmpl\" at <join>: wrong number of args for join: want at least 1 got 0"},
      {"{{join 1}}", "EXEC: template: t.tmpl:1:7: executing \"t.tmpl\" at <1>: expected string; found 1"},
      {"{{negate 1}}", "EXEC: template: t.tmpl:1:9: executing \"t.tmpl\" at <1>: expected bool; found 1"},
      {"{{namespaceOf 1}}",
       "EXEC: template: t.tmpl:1:14: executing \"t.tmpl\" at <1>: can't handle 1 for arg of type *main.Config"},
      {"{{namespaceOf .Namespace}}",
       "EXEC: template: t.tmpl:1:14: executing \"t.tmpl\" at <.Namespace>: wrong type for value; expected *main.Config; got "
       "string"},
      {"{{toUpper nil}}", "EXEC: template: t.tmpl:1:10: executing \"t.tmpl\" at <nil>: cannot assign nil to string"},
      // An empty map is false; entries added through the function show at once.
      {"{{$m := makeBoolMap}}{{with $m}}full{{else}}empty{{end}} {{addBoolMapEntry $m \"b\"}}{{addBoolMapEntry $m \"a\"}} "
       "{{$m}} {{$m.a}} {{index $m \"z\"}} {{range $k, $v := $m}}{{$k}}{{end}}",
       "empty truetrue map[a:true b:true] true false ab"},
  };
  Value data = config();
  for (const auto& c : cases) EXPECT_EQ(render(c.text, data), c.want) << c.text;
}

// addBoolMapEntry changes the map the template holds, and so the caller's map too.
TEST(Execute, BoolMapIsSharedByReference) {
  auto shared = std::make_shared<BoolMapData>();
  std::map<std::string, Value> fields{{"Set", Value::BoolMap(shared)}};
  EXPECT_EQ(render("{{addBoolMapEntry .Set \"x\"}}{{if .Set.x}}seen{{end}}", Value::Map(fields)), "trueseen");
  EXPECT_EQ(shared->size(), 1u);
  EXPECT_TRUE(shared->at("x"));
}

TEST(Execute, RecursionStopsAtTheDepthLimit) {
  EXPECT_EQ(render("{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}", Value()),
            "EXEC: template: t.tmpl:1:25: executing \"r\" at <{{template \"r\" .}}>: exceeded maximum template depth (1000)");
  // A bounded recursion well inside the limit runs to its end.
  std::vector<Value> items(300, Value::Int(1));
  EXPECT_EQ(render("{{define \"c\"}}{{if .}}x{{template \"c\" (slice . 1)}}{{end}}{{end}}{{template \"c\" .}}",
                   Value::List(items)),
            std::string(300, 'x'));
}

TEST(Execute, ElseWithChains) {
  std::map<std::string, Value> m{{"a", Value::Int(0)}, {"b", Value::String("B")}};
  EXPECT_EQ(render("{{with .a}}A{{else with .b}}{{.}}{{else}}none{{end}}", Value::Map(m)), "B");
  EXPECT_EQ(render("{{with .a}}A{{else with .c}}{{.}}{{else}}none{{end}}", Value::Map(m)), "none");
}

TEST(Template, SetsAndLookups) {
  Template t("main");
  ASSERT_TRUE(t.Parse("M{{template \"part\" .}}{{define \"part\"}}[{{.}}]{{end}}"));
  std::string out;
  ASSERT_TRUE(t.ExecuteTemplate(out, "part", Value::Int(3)));
  EXPECT_EQ(out, "[3]");
  // A second parse replaces the body and may redefine parts; an empty definition keeps the old one.
  ASSERT_TRUE(t.Parse("N{{template \"part\" .}}{{define \"part\"}}   {{end}}"));
  EXPECT_EQ(*t.Execute(Value::String("s")), "N[s]");
  auto missing = t.ExecuteTemplate(out, "nope", Value());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "template: no template \"nope\" associated with template \"main\"");
  Template empty("e");
  auto none = empty.Execute(Value());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "template: e: \"e\" is an incomplete or empty template");
}

TEST(Template, RegisteredFunctionsHideBuiltinsAndKeywords) {
  FuncMap f;
  Define(f, "len", {ParamType::Any()}, false, [](Args) -> errors::Result<Value> { return Value::Int(42); });
  Define(f, "break", {}, false, [](Args) -> errors::Result<Value> { return Value::String("fn"); });
  Template t("t");
  t.Funcs(f);
  ASSERT_TRUE(t.Parse("{{len \"ab\"}} {{break}}"));
  EXPECT_EQ(*t.Execute(Value()), "42 fn");
}

TEST(Execute, PartialOutputStaysOnError) {
  Template t("t");
  ASSERT_TRUE(t.Parse("before {{.x.y}} after"));
  std::string out;
  std::map<std::string, Value> m{{"x", Value::Int(1)}};
  EXPECT_FALSE(t.Execute(out, Value::Map(m)));
  EXPECT_EQ(out, "before ");
}

}  // namespace
}  // namespace gotemplate
