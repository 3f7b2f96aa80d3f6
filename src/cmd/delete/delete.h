// The delete handler.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {

errors::Status runDelete(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace cmd
