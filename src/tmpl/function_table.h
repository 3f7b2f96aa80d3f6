// The function table every template gets: the thirty names templates may call besides the
// engine's built-ins, each with the parameter kinds the engine checks arguments against.
#pragma once

#include "gotemplate/function.h"

namespace tmpl {

// A fresh table; nothing in it keeps state between renders.
gotemplate::FuncMap FunctionTable();

}  // namespace tmpl
