// A section-1 manual page in roff (man macros) from the command tree.
#pragma once

#include <string>

#include "command_view.h"

namespace gendocs {
std::string ManPage(const TreeView& tree, const std::string& version);
// Text made safe for roff: backslashes, leading control characters, hyphens of options.
std::string RoffEscape(const std::string& text);
}  // namespace gendocs
