// Where the shipped defaults file lies: config/values.yaml in the home directory.
#pragma once

#include <string>

#include "strfmt/strfmt.h"  // the commands that include this header format their messages with it
#include "tmpl/tmpl.h"

namespace cmd {
inline std::string DefaultsPath(const tmpl::Home& home) { return home.Path("config/values.yaml"); }
}  // namespace cmd
