// The init handler: the operators, their CRDs and what they need, in zelvan-system.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"
#include "tmpl/tmpl.h"
#include "util/config/config.h"
#include "util/kubectl/dry_run.h"

namespace cmd {

struct InitFlags {
  std::string overrides;
  util::DryRun dryRun;
  bool printYaml = false;
  bool verbose = false;
  int concurrency = 1;
};
// Reads init's flags in their fixed order and turns on the debug log for --verbose.
errors::Result<InitFlags> ReadInitFlags(cli::Command& cmd);
errors::Status runInit(cli::Command& cmd, const std::vector<std::string>& args);

// The stream that init applies first: the runtime's and the operators' init manifests.
errors::Result<std::string> PreInitStream(const tmpl::Home& home, const util::Config& config);

}  // namespace cmd
