// The status handler: one row per scope, from the configuration and the release records.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {

errors::Status runStatus(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace cmd
