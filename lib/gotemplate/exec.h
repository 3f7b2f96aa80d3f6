// The executor: walks a parsed tree over a data value and appends the output.
#pragma once

#include <string>

#include "gotemplate/parse.h"
#include "gotemplate/value.h"
#include "strfmt/error.h"

namespace gotemplate {

// How deep {{template}} calls may nest before execution stops with an error. Each level costs
// about 1.5 KB of stack (several times that under sanitizers), so the limit keeps a runaway
// recursion well inside a default 8 MB stack.
constexpr int kMaxExecDepth = 1000;

// Executes tree with data as dot and $; {{template}} looks names up in set. Output written
// before an error stays in out.
errors::Status ExecuteTree(std::string& out, const TreeSet& set, const Tree& tree, const Value& data);

// Go's indirectInterface: the value inside an interface, or no value for a nil one.
Value unbox(const Value& v);

}  // namespace gotemplate
