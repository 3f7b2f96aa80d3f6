// The functions every template has: and, or, not, len, index, slice, print, printf, println,
// eq, ne, lt, le, gt, ge, html, js, urlquery and call.
#pragma once

#include "gotemplate/function.h"

namespace gotemplate {

// The table, built once; and/or are evaluated by the executor itself, which short-circuits.
const FuncMap& Builtins();

// Go's html/js/urlquery escapers, over the text that fmt's Sprint gives the arguments.
std::string HTMLEscapeString(std::string_view s);
std::string JSEscapeString(std::string_view s);
std::string QueryEscape(std::string_view s);

}  // namespace gotemplate
