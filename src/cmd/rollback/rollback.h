// The rollback handler: one scope back to a recorded revision.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {

errors::Status runRollback(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace cmd
