// Go's fmt over template values: Sprint, Sprintln and Sprintf with every verb, flag, width
// and precision that print, println and printf accept, and Go's "%!verb(type=value)" texts.
// As in Go, print.cpp (fmt/print.go) chooses per verb and value what the formatter of
// format.h (fmt/format.go) writes.
#pragma once

#include <string>
#include <string_view>

#include "gotemplate/function.h"

namespace gotemplate {

std::string Sprint(Args args);
std::string Sprintln(Args args);
std::string Sprintf(std::string_view format, Args args);
// Appends v as fmt's %v would print it (what an action prints).
void FormatValue(std::string& out, const Value& v);

}  // namespace gotemplate
