// zsh and fish completion scripts from the command tree: the same commands, flags and flag
// values as the bash script (bash_completion.h).
#pragma once

#include <string>

#include "command_view.h"

namespace gendocs {
// An autoloadable function file (`_PROGRAM` on $fpath) that also works when sourced.
std::string ZshCompletion(const TreeView& tree);
// A file for fish's completion directories.
std::string FishCompletion(const TreeView& tree);
}  // namespace gendocs
