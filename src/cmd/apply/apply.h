// The init and apply handlers.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {

struct InitFlags {
  std::string overrides;
  std::string dryRun;
  bool printYaml = false;
  bool verbose = false;
  int concurrency = 1;
};
// Reads init's flags in their fixed order and turns on the debug log for --verbose.
Result<InitFlags> ReadInitFlags(cli::Command& cmd);
Status runInit(cli::Command& cmd, const std::vector<std::string>& args);
// Deletes the operators' finished install job; a missing job is no failure. Under the
// dry-run mode server the deletion is only checked.
Status cleanUpZelvanSystemJob(const std::string& dryRun);

struct ApplyFlags {
  std::string overrides;
  bool verbose = false;
  bool org = false;
  std::string env;
  bool datastore = false;
  bool telemetry = false;
  bool allEnvs = false;
  std::string dryRun;
  bool printYaml = false;
  std::string settings;
  int concurrency = 1;
};
Result<ApplyFlags> ReadApplyFlags(cli::Command& cmd);
Status runApplyVorn(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace cmd
