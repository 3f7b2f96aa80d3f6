// The init and apply handlers, and the steps that diff takes as they do.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cmd/flags.h"
#include "strfmt/error.h"
#include "util/config/config.h"
#include "util/kubectl/ahead.h"

namespace cmd {

struct InitFlags {
  std::string overrides;
  std::string dryRun;
  bool printYaml = false;
  bool verbose = false;
  int concurrency = 1;
};
// Reads init's flags in their fixed order and turns on the debug log for --verbose.
errors::Result<InitFlags> ReadInitFlags(cli::Command& cmd);
errors::Status runInit(cli::Command& cmd, const std::vector<std::string>& args);
// Deletes the operators' finished install job; a missing job is no failure. Under the
// dry-run mode server the deletion is only checked.
errors::Status cleanUpZelvanSystemJob(const std::string& dryRun);

errors::Status runApplyVorn(cli::Command& cmd, const std::vector<std::string>& args);

// The steps that apply shares with diff.

// What apply sends, with everything that can fail checked before anything changes: the
// prerequisites, the flags, the configuration, the namespace and the rendered selection. A
// warning about flags the selection leaves out goes to standard error; done says what would
// have happened to them ("applied").
struct ApplyPlan {
  ComponentFlags flags;
  util::Config config;
  std::string stream;
  // The clean-up's listings, started ahead and read by the step that needs them.
  std::unique_ptr<util::QueriesAhead> clusterState;
};
errors::Result<ApplyPlan> PlanApply(cli::Command& cmd, std::string_view done);

// The stream that init applies first: the runtime's and the operators' init manifests.
errors::Result<std::string> PreInitStream(util::Config& config);

// A kind of resource that apply's clean-up removes when an older release's operators own it,
// in the order of the clean-up; plural names it in messages.
struct OlderReleaseKind {
  const char* kind;
  const char* plural;
};
inline constexpr OlderReleaseKind kOlderReleaseKinds[] = {{"gateway", "gateways"},
                                                          {"virtualservice", "virtualservice"}};
// The names of the resources of a kind in namespace_ that an older release's operators own.
errors::Result<std::vector<std::string>> OlderReleaseNames(const OlderReleaseKind& kind, const std::string& namespace_);
// The daemon set that apply patches so that the logger can be upgraded.
inline constexpr const char* kLoggerDaemonSet = "zelvan-logger-zelvan-telemetry";

}  // namespace cmd
