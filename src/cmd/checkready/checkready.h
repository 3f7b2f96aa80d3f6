// The check-ready handler.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {

struct CheckReadyFlags {
  std::string overrides;
  bool verbose = false;
  std::string format;
};
// Reads the overrides path and --verbose (turning on the debug log); --format is read
// separately, after the configuration has loaded.
CheckReadyFlags ReadCheckReadyFlags(cli::Command& cmd);
Status runCheckReady(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace cmd
