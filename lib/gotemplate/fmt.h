// Go's fmt over template values: Sprint, Sprintln and Sprintf with every verb, flag, width
// and precision that print, println and printf accept, and Go's "%!verb(type=value)" texts.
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
// Go's strconv.FormatFloat(f, fmt, prec, 64) for 'e', 'E', 'f', 'F', 'g', 'G'; prec -1 is shortest.
std::string FormatFloat(double f, char fmt, int prec);

}  // namespace gotemplate
