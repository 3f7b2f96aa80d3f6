// Go's text/template language: parse a named template with a table of functions, execute it
// with a data value, and get Go's exact output and error texts.
//
//   gotemplate::FuncMap funcs;
//   gotemplate::Define(funcs, "add", {gotemplate::ParamType::Int(), gotemplate::ParamType::Int()}, false,
//                      [](gotemplate::Args a) -> Result<gotemplate::Value> {
//                        return gotemplate::Value::Int(a[0].AsInt() + a[1].AsInt());
//                      });
//   gotemplate::Template t("page.yaml");
//   t.Funcs(funcs);
//   if (auto s = t.Parse("{{range $i, $e := .Items}}{{add $i 1}}: {{$e}}\n{{end}}"); !s) return s;
//   std::map<std::string, gotemplate::Value> data{
//       {"Items", gotemplate::Value::List({gotemplate::Value::String("a"), gotemplate::Value::String("b")})}};
//   std::string out;
//   if (auto s = t.Execute(out, gotemplate::Value::Map(std::move(data))); !s) return s;  // out == "1: a\n2: b\n"
//
// Records are exposed by implementing gotemplate::Record (field look-up by Go field name);
// optional values are Value::Pointer; a shared map of text to boolean is Value::BoolMap.
// Parse errors read "template: NAME:LINE: ..."; execution errors read
// "template: NAME:LINE:COL: executing \"NAME\" at <...>: ...", and a function's own error
// appears in them as "error calling FUNC: MESSAGE".
#pragma once

#include "gotemplate/function.h"
#include "gotemplate/template.h"
#include "gotemplate/value.h"
