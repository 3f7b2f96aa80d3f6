// The schema command: the JSON Schema of an overrides file, for editors.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {
// Writes util::OverridesSchema() to standard output; fails only when it cannot be written.
errors::Status RunSchema(cli::Command& cmd, const std::vector<std::string>& args);
}  // namespace cmd
