// A named template with its function table and the templates it defines, as Go's
// text/template.Template: parse text into it, then execute it with data.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gotemplate/function.h"
#include "gotemplate/parse.h"
#include "gotemplate/value.h"
#include "strfmt/error.h"

namespace gotemplate {

class Template {
 public:
  explicit Template(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  // Adds functions (replacing same-named ones); they must be in place before Parse, which
  // resolves every name it meets.
  Template& Funcs(const FuncMap& funcs);

  // Parses text as the body of this template; {{define}} and {{block}} add further templates
  // to the set. A later definition replaces an earlier one unless it is empty.
  errors::Status Parse(std::string_view text);

  // Executes this template with data as dot and $, appending to out; output written before
  // an error stays in out.
  errors::Status Execute(std::string& out, const Value& data) const;
  errors::Result<std::string> Execute(const Value& data) const;
  // Executes the template of that name from the set.
  errors::Status ExecuteTemplate(std::string& out, const std::string& name, const Value& data) const;

  // The tree of the named template, or null.
  const Tree* Lookup(const std::string& name) const;

 private:
  std::string name_;
  FuncMap funcs_;
  TreeSet trees_;
};

}  // namespace gotemplate
