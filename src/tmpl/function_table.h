// The function table every template gets: the thirty names templates may call besides the
// engine's built-ins, each with the parameter kinds the engine checks arguments against.
#pragma once

#include "gotemplate/function.h"

namespace util {
struct Config;
}

namespace tmpl {

// A fresh table; nothing in it keeps state between renders. config, the data of the render,
// lets the file readers name the settings behind a missing file.
gotemplate::FuncMap FunctionTable(const util::Config* config = nullptr);

}  // namespace tmpl
