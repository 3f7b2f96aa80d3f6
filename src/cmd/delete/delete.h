// The delete handler.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {

struct DeleteFlags {
  std::string overrides;
  bool verbose = false;
  bool org = false;
  std::string env;
  bool datastore = false;
  bool telemetry = false;
  bool allEnvs = false;
  bool printYaml = false;
  std::string settings;
  bool all = false;
  std::string dryRun;
  int concurrency = 1;
};
// Reads delete's flags in their fixed order and turns on the debug log for --verbose.
errors::Result<DeleteFlags> ReadDeleteFlags(cli::Command& cmd);
errors::Status runDelete(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace cmd
