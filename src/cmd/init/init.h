// The init handler: the operators, their CRDs and what they need, in zelvan-system.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"
#include "tmpl/tmpl.h"
#include "util/config/config.h"
#include "util/kubectl/dry_run.h"

namespace cmd {

// How long init waits for cert-manager in all when --timeout is not given: five attempts of
// kCertManagerAttempt, as it always has.
inline constexpr std::string_view kDefaultInitTimeout = "25m";
// The longest one kubectl wait for cert-manager may take; a longer --timeout makes more attempts.
inline constexpr std::chrono::seconds kCertManagerAttempt{300};

// The operators' install job: the pre-init stream creates it and init deletes it once it has
// run, so a cluster that init left healthy never holds it.
inline constexpr const char* kInstallJobNamespace = "zelvan-system";
inline constexpr const char* kInstallJobName = "zelvan-resources-install";

struct InitFlags {
  std::string overrides;
  util::DryRun dryRun;
  bool printYaml = false;
  bool verbose = false;
  int concurrency = 1;
  // The whole wait for cert-manager (--timeout).
  std::chrono::nanoseconds waitTimeout{};
};
// Reads init's flags in their fixed order and turns on the debug log for --verbose.
errors::Result<InitFlags> ReadInitFlags(cli::Command& cmd);
// How many kubectl waits a wait of timeout in all makes: one per kCertManagerAttempt begun,
// at least one (a zero timeout checks once without waiting).
int CertManagerWaitAttempts(std::chrono::nanoseconds timeout);
// The --timeout of a kubectl wait with left of the whole wait remaining: left in whole seconds,
// rounded up, at most kCertManagerAttempt and never below zero.
std::chrono::seconds CertManagerAttemptTimeout(std::chrono::nanoseconds left);
errors::Status runInit(cli::Command& cmd, const std::vector<std::string>& args);

// The stream that init applies first: the runtime's and the operators' init manifests.
errors::Result<std::string> PreInitStream(const tmpl::Home& home, const util::Config& config);

}  // namespace cmd
