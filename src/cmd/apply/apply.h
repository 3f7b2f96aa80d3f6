// The init and apply handlers.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {
Status runInit(cli::Command& cmd, const std::vector<std::string>& args);
Status runApplyVorn(cli::Command& cmd, const std::vector<std::string>& args);
}  // namespace cmd
