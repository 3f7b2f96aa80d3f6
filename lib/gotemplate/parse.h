// The parser: a recursive descent over the lexer's items that builds one tree for the named
// template and one for every {{define}} and {{block}} in the text.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "gotemplate/function.h"
#include "gotemplate/node.h"
#include "strfmt/error.h"

namespace gotemplate {

struct Tree {
  std::string name;       // the template's own name
  std::string parseName;  // the name of the template whose text held it, for messages
  std::shared_ptr<const std::string> text;
  std::unique_ptr<ListNode> root;
};

using TreeSet = std::map<std::string, std::shared_ptr<Tree>>;

// Nesting of parentheses and blocks beyond which parsing stops with an error rather than
// exhausting the stack.
constexpr int kMaxParseDepth = 1000;

// Parses text as the template name. Identifiers resolve against funcs first, then builtins;
// a name in neither fails with "function %q not defined".
errors::Result<TreeSet> ParseTrees(const std::string& name, std::shared_ptr<const std::string> text, const FuncMap& funcs,
                           const FuncMap& builtins);

}  // namespace gotemplate
