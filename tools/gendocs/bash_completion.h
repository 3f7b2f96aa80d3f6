// A bash completion script from the command tree: command words, each command's flags, and
// values for the flags whose values are known.
#pragma once

#include <string>

#include "command_view.h"

namespace gendocs {
std::string BashCompletion(const TreeView& tree);
}  // namespace gendocs
