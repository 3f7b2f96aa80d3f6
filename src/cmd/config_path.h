// Where the shipped defaults file lies, relative to the working directory.
#pragma once

#include <string>

#include "strfmt/strfmt.h"

namespace cmd {
inline std::string DefaultsPath() { return strfmt::Sprintf("config/%s", "values.yaml"); }
}  // namespace cmd
