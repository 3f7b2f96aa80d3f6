#include "gotemplate/template.h"

#include "gotemplate/builtins.h"
#include "gotemplate/exec.h"
#include "strfmt/strfmt.h"

namespace gotemplate {

Template& Template::Funcs(const FuncMap& funcs) {
  for (const auto& [name, fn] : funcs) funcs_[name] = fn;
  return *this;
}

errors::Status Template::Parse(std::string_view text) {
  auto trees = ParseTrees(name_, std::make_shared<const std::string>(text), funcs_, Builtins());
  if (!trees) return std::unexpected(trees.error());
  for (auto& [name, tree] : *trees) {
    auto it = trees_.find(name);
    if (it != trees_.end() && IsEmptyTree(tree->root.get())) continue;
    trees_[name] = tree;
  }
  return {};
}

const Tree* Template::Lookup(const std::string& name) const {
  auto it = trees_.find(name);
  return it == trees_.end() ? nullptr : it->second.get();
}

errors::Status Template::Execute(std::string& out, const Value& data) const {
  const Tree* t = Lookup(name_);
  if (t == nullptr || !t->root) return errors::Errorf("template: %s: %q is an incomplete or empty template", name_, name_);
  return ExecuteTree(out, trees_, *t, data);
}

errors::Result<std::string> Template::Execute(const Value& data) const {
  std::string out;
  auto s = Execute(out, data);
  if (!s) return std::unexpected(s.error());
  return out;
}

errors::Status Template::ExecuteTemplate(std::string& out, const std::string& name, const Value& data) const {
  const Tree* t = Lookup(name);
  if (t == nullptr) return errors::Errorf("template: no template %q associated with template %q", name, name_);
  if (!t->root) return errors::Errorf("template: %s: %q is an incomplete or empty template", name, name);
  return ExecuteTree(out, trees_, *t, data);
}

}  // namespace gotemplate
