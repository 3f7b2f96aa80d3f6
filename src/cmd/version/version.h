// The version handler and the build information it prints.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {
// Writes the five build-information lines to standard output; never fails.
errors::Status RunVersion(cli::Command& cmd, const std::vector<std::string>& args);
}  // namespace cmd
