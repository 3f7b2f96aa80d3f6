// Where the shipped defaults file lies: config/values.yaml in the home directory.
#pragma once

#include <string>

#include "tmpl/tmpl.h"

namespace cmd {
inline std::string DefaultsPath() { return tmpl::HomePath("config/values.yaml"); }
}  // namespace cmd
