#include "cmd/apply/apply.h"

#include <map>
#include <optional>
#include <ostream>

#include "cmd/apply/prerequisites.h"
#include "cmd/config_path.h"
#include "cmd/flags.h"
#include "process/interrupt.h"
#include "strfmt/strfmt.h"
#include "tmpl/tmpl.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"
#include "util/log/logging.h"

namespace cmd {

errors::Result<InitFlags> ReadInitFlags(cli::Command& cmd) {
  InitFlags f;
  f.overrides = OverridesFile(cmd);
  auto dryRun = RequiredText(cmd, "dry-run", kDryRunHelp);
  if (!dryRun) return std::unexpected(dryRun.error());
  f.dryRun = *dryRun;
  f.printYaml = OptionalBool(cmd, "print-yaml");
  f.verbose = ReadVerbose(cmd);
  auto concurrency = ReadConcurrency(cmd);
  if (!concurrency) return std::unexpected(concurrency.error());
  f.concurrency = *concurrency;
  return f;
}

namespace {

constexpr const char* kCertManagerNamespace = "cert-manager";
constexpr int kWaitAttempts = 5;
constexpr const char* kInstallJobKind = "Jobs";
constexpr const char* kInstallJobNamespace = "zelvan-system";
constexpr const char* kInstallJobName = "zelvan-resources-install";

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
// often needs more than one time-out to come up.
errors::Status waitForCertManager(cli::Command& cmd, const std::string& dryRun) {
  auto names = util::KubectlGetDeploymentNames(kCertManagerNamespace);
  if (!names) return errors::Errorf("unable to determine deployment names from k8s: %v", names.error());
  // kubectl wait without a resource fails at once, so five attempts would only repeat that.
  if (names->empty())
    return errors::Errorf("error waiting for init: no deployments in the %s namespace", kCertManagerNamespace);
  std::map<std::string, std::string> args = {
      {"-n", kCertManagerNamespace}, {"--for", "condition=available"}, {"--timeout", "300s"}};
  for (const auto& name : *names) args[strfmt::Sprintf("deployment/%s", name)] = "";
  toStderr(cmd,
           "\nWaiting for cert manager's pods to be running before proceeding (usually its webhook takes ~3 mins "
           "to come up completely)...");
  toStderr(cmd,
           "\nPlease re-run *init* again if this times out....(Also, check the health of cert manager components "
           "before the re-run)...\n\n");
  errors::Status last;
  for (int attempt = 1; attempt <= kWaitAttempts; ++attempt) {
    if (attempt > 1)
      toStderr(cmd, strfmt::Sprintf("cert-manager not available yet: attempt %d of %d\n", attempt, kWaitAttempts));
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

}  // namespace

errors::Result<std::string> PreInitStream(util::Config& config) {
  auto vornInit = tmpl::GetVornInitYaml(config);
  if (!vornInit) return std::unexpected(vornInit.error());
  auto preInit = tmpl::GetPreInitYaml(config);
  if (!preInit) return std::unexpected(preInit.error());
  // A separator line between the two streams: joined bare, the last document of the first
  // and the first document of the second would merge into one resource.
  return *vornInit + "---\n" + *preInit;
}

errors::Status cleanUpZelvanSystemJob(const std::string& dryRun) {
  if (auto st = util::KubectlDeleteResource(kInstallJobKind, kInstallJobNamespace, kInstallJobName, dryRun); !st)
    return errors::Errorf("\nError while cleaning up %s job:\n %s", kInstallJobName, st.error());
  return {};
}

errors::Status runInit(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadInitFlags(cmd);
  if (!flags) return std::unexpected(flags.error());
  auto config = LoadConfiguration(cmd, KubectlContext);
  if (!config) return std::unexpected(config.error());
  bool clientDryRun = util::isClientDryRun(flags->dryRun);
  if (!clientDryRun) {
    util::QueriesAhead prerequisites(util::PrerequisiteQueries(/*operators=*/false));
    if (auto st = validatePreInit(); !st) return st;
  }

  auto stream = PreInitStream(*config);
  if (!stream) return std::unexpected(stream.error());
  toStderr(cmd, "\nInvoking \"kubectl apply\" with pre-init YAML config...\n\n");
  if (auto st = util::kubectlExec("apply", *stream, flags->dryRun, flags->printYaml, true, flags->concurrency); !st)
    return errors::Errorf("unable to exec kubectl: %v", st.error());

  if (!clientDryRun) {
    if (auto st = waitForCertManager(cmd, flags->dryRun); !st) return st;
    if (auto st = cleanUpZelvanSystemJob(flags->dryRun); !st) return st;
    toStderr(cmd, "\nAll init jobs are complete, proceeding...\n\n");
  }

  auto final = tmpl::GetInitYaml({}, *config);
  if (!final) return std::unexpected(final.error());
  toStderr(cmd, "\nInvoking \"kubectl apply\" with final init YAML config...\n\n");
  if (auto st = util::kubectlExec("apply", *final, flags->dryRun, flags->printYaml, false, flags->concurrency); !st)
    return errors::Errorf("unable to exec kubectl: %v", st.error());
  return {};
}

errors::Result<std::vector<std::string>> OlderReleaseNames(const OlderReleaseKind& kind, const std::string& namespace_) {
  auto names = util::KubectlGetResourceNames(kind.kind, namespace_);
  if (!names) return errors::Errorf("unable to retrieve %s in %s namespace: %v", kind.plural, namespace_, names.error());
  return names;
}

namespace {

// The namespace check, and the listings of the clean-up when it will run.
std::vector<util::Query> cleanUpQueries(const std::string& namespace_, const std::string& dryRun) {
  std::vector<util::Query> queries{util::NamespaceQuery(namespace_)};
  if (!util::isClientDryRun(dryRun)) {
    for (const auto& kind : kOlderReleaseKinds) queries.push_back(util::ResourceNamesQuery(kind.kind, namespace_));
  }
  return queries;
}

// kubectl's current context for a configuration loaded before the answer is needed: each
// time the loader asks, the query starts in the background and a placeholder stands in for
// its answer; Resolve reads every started query, as many runs as the loader asked for, and
// puts the last answer where the placeholder ended up. Only the rendering reads the name.
class ContextAhead {
 public:
  util::ContextProvider Provider() {
    return [this]() -> std::string {
      std::vector<util::Query> queries = util::CurrentContextQueries();
      if (queries.empty()) return KubectlContext();  // named by --context: no kubectl run
      started_.push_back(std::make_unique<util::QueriesAhead>(queries));
      return std::string(kPlaceholder);
    };
  }

  void Resolve(util::Config& config) {
    std::string answer;
    for (std::size_t i = 0; i < started_.size(); ++i) answer = KubectlContext();
    started_.clear();
    if (config.K8sCluster.Name == kPlaceholder) config.K8sCluster.Name = std::move(answer);
  }

 private:
  // Control bytes, which no real cluster name holds.
  static constexpr std::string_view kPlaceholder = "\x01current-context\x01";
  std::vector<std::unique_ptr<util::QueriesAhead>> started_;
};

}  // namespace

errors::Result<ApplyPlan> PlanApply(cli::Command& cmd, std::string_view done) {
  // Every read-only question is asked as early as its inputs allow, while each answer is read,
  // kubectl's words echoed and each failure reported at the step where it stands in the order
  // below: prerequisites, flags, configuration, namespace, rendering.
  util::QueriesAhead prerequisites(util::PrerequisiteQueries(/*operators=*/true));
  // The mode is checked here rather than left to kubectl, which would only see it after the
  // clean-up.
  auto flags = ReadComponentFlags(cmd, DryRunCheck::kOnRead);
  // The configuration is loaded while the prerequisites are still being asked, so that the
  // namespace check and the clean-up's listings can start; its lines wait for their turn.
  zlog::HeldLines configLines;
  ContextAhead context;
  std::optional<errors::Result<util::Config>> config;
  std::unique_ptr<util::QueriesAhead> clusterState;
  if (flags) {
    config = LoadConfiguration(cmd, context.Provider());
    // The clean-up's listings only read; nothing changes the cluster before all have answered.
    if (*config) clusterState = std::make_unique<util::QueriesAhead>(cleanUpQueries((*config)->Namespace, flags->dryRun));
  }

  // Before any flag or file: without the prerequisites nothing else is worth reporting.
  if (auto st = validateInit(); !st) return std::unexpected(st.error());
  if (!flags) return std::unexpected(flags.error());
  configLines.Release();
  if (!*config) return std::unexpected(config->error());
  if (auto st = util::KubectlCheckNamespace((*config)->Namespace); !st)
    return errors::Errorf("namespace not ready: %v", st.error());

  context.Resolve(**config);
  auto stream = SelectionYaml(flags->selection, **config);
  if (!stream) return std::unexpected(stream.error());
  if (auto warning = SelectionWarning(flags->selection, done); !warning.empty())
    toStderr(cmd, strfmt::Sprintf("Warning: %s\n", warning));
  return ApplyPlan{std::move(*flags), std::move(**config), std::move(*stream), std::move(clusterState)};
}

namespace {

// Removes the resources of a kind that operators of an older release own.
errors::Status removeOlderResources(const OlderReleaseKind& kind, const std::string& namespace_, const std::string& dryRun) {
  auto names = OlderReleaseNames(kind, namespace_);
  if (!names) return std::unexpected(names.error());
  for (const auto& name : *names)
    if (auto st = util::KubectlDeleteResource(kind.kind, namespace_, name, dryRun); !st)
      return errors::Errorf("unable to delete %s %s.%s: %v", kind.kind, namespace_, name, st.error());
  return {};
}


}  // namespace

errors::Status runApplyVorn(cli::Command& cmd, const std::vector<std::string>&) {
  // Everything that can fail without the cluster is checked before the clean-up changes it.
  auto plan = PlanApply(cmd, "applied");
  if (!plan) return std::unexpected(plan.error());
  const ComponentFlags& flags = plan->flags;
  const std::string& namespace_ = plan->config.Namespace;

  // kubectl starts up for the apply while the clean-up and the patch run; it receives the
  // stream, and can act, only after them.
  std::optional<util::StreamAhead> applyAhead;
  if (!util::isClientDryRun(flags.dryRun) && flags.concurrency == 1) applyAhead.emplace("apply", flags.dryRun, true);
  if (!util::isClientDryRun(flags.dryRun)) {
    zlog::Progress("cleansing older ZD's (v1alpha1) istio resources...");
    for (const auto& kind : kOlderReleaseKinds)
      if (auto st = removeOlderResources(kind, namespace_, flags.dryRun); !st) return st;
    zlog::Progress("patching logger to enable upgrade...");
    // A missing daemon set is the normal case on a fresh installation.
    (void)util::PatchZelvanLogger(namespace_, kLoggerDaemonSet, flags.dryRun);
  }

  toStderr(cmd, "\nInvoking \"kubectl apply\" with YAML config...\n\n");
  if (auto st = util::kubectlExec("apply", plan->stream, flags.dryRun, flags.printYaml, true, flags.concurrency); !st)
    return errors::Errorf("unable to exec kubectl: %v", st.error());
  return {};
}

}  // namespace cmd
