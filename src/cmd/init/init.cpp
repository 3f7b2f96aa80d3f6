#include "cmd/init/init.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>

#include "cmd/checkready/checkready.h"
#include "cmd/config_path.h"
#include "cmd/flags.h"
#include "cmd/prerequisites.h"
#include "cmd/record/record.h"
#include "release/kubectl/records.h"
#include "process/interrupt.h"
#include "strfmt/strfmt.h"
#include "tmpl/tmpl.h"
#include "util/kubectl/kubectl.h"

namespace cmd {
namespace {

constexpr const char* kCertManagerNamespace = "cert-manager";
constexpr const char* kInstallJobKind = "Jobs";

void toStderr(cli::Command& cmd, std::string_view text) {
  cmd.Err() << text;
  cmd.Err().flush();
}

// Names the deployments of cert-manager that are still not available and how to look into
// them. A failed look-up has already said why on standard error and adds nothing here.
void reportUnavailableDeployments(cli::Command& cmd) {
  auto names = util::KubectlGetUnavailableDeployments(kCertManagerNamespace);
  if (!names || names->empty()) return;
  std::string report = "cert-manager deployments not available:";
  for (const auto& name : *names) report += strfmt::Sprintf(" %s", name);
  report += "\n";
  for (const auto& name : *names)
    report += strfmt::Sprintf("  see: kubectl -n %s describe deployment %s\n", kCertManagerNamespace, name);
  toStderr(cmd, report);
}

// Waits for cert-manager's deployments, trying again at once after a failure: the webhook
// often needs more than one time-out to come up. No attempt waits past the end of timeout,
// counted from the start of the wait.
errors::Status waitForCertManager(cli::Command& cmd, const util::DryRun& dryRun, std::chrono::nanoseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const int attempts = CertManagerWaitAttempts(timeout);
  auto names = util::KubectlGetDeploymentNames(kCertManagerNamespace);
  if (!names) return errors::Errorf("unable to determine deployment names from k8s: %v", names.error());
  // kubectl wait without a resource fails at once, so five attempts would only repeat that.
  if (names->empty())
    return errors::Errorf("error waiting for init: no deployments in the %s namespace", kCertManagerNamespace);
  std::map<std::string, std::string> args = {
      {"-n", kCertManagerNamespace}, {"--for", "condition=available"}};
  for (const auto& name : *names) args[strfmt::Sprintf("deployment/%s", name)] = "";
  toStderr(cmd,
           "\nWaiting for cert manager's pods to be running before proceeding (usually its webhook takes ~3 mins "
           "to come up completely)...");
  toStderr(cmd,
           "\nPlease re-run *init* again if this times out....(Also, check the health of cert manager components "
           "before the re-run)...\n\n");
  errors::Status last;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (attempt > 1) {
      if (left <= std::chrono::nanoseconds::zero()) break;
      toStderr(cmd, strfmt::Sprintf("cert-manager not available yet: attempt %d of %d\n", attempt, attempts));
    }
    args["--timeout"] = strfmt::Sprintf("%ds", CertManagerAttemptTimeout(left).count());
    last = util::KubectlWait(args, dryRun);
    // After a forwarded signal no kubectl starts, so trying again only repeats the refusal.
    if (last || process::ReceivedSignal() != 0) break;
  }
  if (!last && process::ReceivedSignal() != 0) return last;
  if (!last) {
    reportUnavailableDeployments(cmd);
    return errors::Errorf("error waiting for init: %v", last.error());
  }
  return {};
}

// Deletes the operators' finished install job; a missing job is no failure. Under a
// server-side dry run the deletion is only checked.
errors::Status cleanUpZelvanSystemJob(const util::DryRun& dryRun) {
  if (auto st = util::KubectlDeleteResource(kInstallJobKind, kInstallJobNamespace, kInstallJobName, dryRun); !st)
    return errors::Errorf("\nError while cleaning up %s job:\n %s", kInstallJobName, st.error());
  return {};
}

}  // namespace

int CertManagerWaitAttempts(std::chrono::nanoseconds timeout) {
  auto whole = (timeout + kCertManagerAttempt - std::chrono::nanoseconds(1)) / kCertManagerAttempt;
  return static_cast<int>(std::max<std::int64_t>(1, whole));
}

std::chrono::seconds CertManagerAttemptTimeout(std::chrono::nanoseconds left) {
  auto seconds = std::chrono::ceil<std::chrono::seconds>(left);
  return std::clamp(seconds, std::chrono::seconds::zero(), std::chrono::seconds(kCertManagerAttempt));
}

errors::Result<InitFlags> ReadInitFlags(cli::Command& cmd) {
  InitFlags f;
  f.overrides = OverridesFile(cmd);
  auto dryRun = ReadDryRun(cmd, DryRunCheck::kOnRead);
  if (!dryRun) return std::unexpected(dryRun.error());
  f.dryRun = std::move(*dryRun);
  f.printYaml = OptionalBool(cmd, "print-yaml");
  f.verbose = ReadVerbose(cmd);
  auto concurrency = ReadConcurrency(cmd);
  if (!concurrency) return std::unexpected(concurrency.error());
  f.concurrency = *concurrency;
  std::string timeout = OptionalText(cmd, "timeout");
  if (timeout.empty()) timeout = kDefaultInitTimeout;
  auto parsed = ParseDuration(timeout);
  if (!parsed) return errors::Errorf("invalid argument %q for \"--timeout\" flag: %v", timeout, parsed.error());
  if (parsed->count() < 0) return errors::Errorf("invalid argument %q for \"--timeout\" flag: negative duration", timeout);
  f.waitTimeout = *parsed;
  return f;
}

errors::Result<std::string> PreInitStream(const tmpl::Home& home, const util::Config& config) {
  auto runtimeInit = tmpl::RenderRuntimeInit(home, config);
  if (!runtimeInit) return std::unexpected(runtimeInit.error());
  auto operatorsInit = tmpl::RenderOperatorsInit(home, config);
  if (!operatorsInit) return std::unexpected(operatorsInit.error());
  // A separator line between the two streams: joined bare, the last document of the first
  // and the first document of the second would merge into one resource.
  return runtimeInit->text + "---\n" + operatorsInit->text;
}

namespace {

// The two applies and the wait between them; stream receives what has been applied.
errors::Status initSteps(cli::Command& cmd, const InitFlags& flags, const tmpl::Home& home, const util::Config& config,
                         std::string* applied);

}  // namespace

errors::Status runInit(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadInitFlags(cmd);
  if (!flags) return std::unexpected(flags.error());
  const tmpl::Home home = FindHome(cmd);
  auto config = LoadConfiguration(cmd, home);
  if (!config) return std::unexpected(config.error());
  Recording recording;
  if (flags->dryRun.mode == util::DryRunMode::kNone) {
    auto keep = ReadHistoryMax(cmd, *config);
    if (!keep) return std::unexpected(keep.error());
    recording.keep = *keep;
  }
  const release::Scope scope{release::ScopeKind::Init, {}};
  util::QueryBatch asked;
  if (!flags->dryRun.client()) {
    PrerequisiteTickets prerequisites = AskPrerequisites(asked, /*operators=*/false);
    if (recording.keep > 0) recording.listing = asked.Ask(release::ListQuery(&scope));
    if (auto st = CheckPrerequisites(asked, prerequisites); !st) return st;
  }
  std::string applied;
  errors::Status st = initSteps(cmd, *flags, home, *config, &applied);
  // Recorded once something was sent, whatever became of it; after a forwarded signal no
  // kubectl starts, so there is nothing to record with.
  if (recording.listing && !applied.empty() && process::ReceivedSignal() == 0)
    WriteRecords(cmd, {{scope, applied}}, *config, asked.Answer(*recording.listing), recording.keep, "init",
                 st ? std::string() : st.error().message);
  return st;
}

namespace {

errors::Status initSteps(cli::Command& cmd, const InitFlags& f, const tmpl::Home& home, const util::Config& c,
                         std::string* applied) {
  const InitFlags* flags = &f;
  const util::Config* config = &c;
  const bool clientDryRun = flags->dryRun.client();
  auto stream = PreInitStream(home, *config);
  if (!stream) return std::unexpected(stream.error());
  *applied = *stream;
  toStderr(cmd, "\nInvoking \"kubectl apply\" with pre-init YAML config...\n\n");
  if (auto st = util::kubectlExec("apply", *stream, flags->dryRun, flags->printYaml, true, flags->concurrency); !st)
    return errors::Errorf("unable to exec kubectl: %v", st.error());

  if (!clientDryRun) {
    if (auto st = waitForCertManager(cmd, flags->dryRun, flags->waitTimeout); !st) return st;
    if (auto st = cleanUpZelvanSystemJob(flags->dryRun); !st) return st;
    toStderr(cmd, "\nAll init jobs are complete, proceeding...\n\n");
  }

  auto final = tmpl::RenderOperators(home, {}, *config);
  if (!final) return std::unexpected(final.error());
  // Joined as PreInitStream joins its two: the record holds both init streams in one.
  *applied += "---\n" + final->text;
  toStderr(cmd, "\nInvoking \"kubectl apply\" with final init YAML config...\n\n");
  if (auto st = util::kubectlExec("apply", final->text, flags->dryRun, flags->printYaml, false, flags->concurrency); !st)
    return errors::Errorf("unable to exec kubectl: %v", st.error());
  return {};
}

}  // namespace

}  // namespace cmd
