#include "cmd/apply/apply.h"

#include <map>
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

Result<InitFlags> ReadInitFlags(cli::Command& cmd) {
  InitFlags f;
  f.overrides = OverridesFile(cmd);
  auto dryRun = RequiredText(cmd, "dry-run", kDryRunHelp);
  if (!dryRun) return std::unexpected(dryRun.error());
  f.dryRun = *dryRun;
  f.printYaml = OptionalBool(cmd, "print-yaml");
  f.verbose = ReadVerbose(cmd);
  auto concurrency = util::ParseConcurrency(OptionalText(cmd, "concurrency"));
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
constexpr const char* kLoggerDaemonSet = "zelvan-logger-zelvan-telemetry";
// The kinds that operators of an older release left behind, in the order of their removal.
constexpr const char* kOlderKinds[] = {"gateway", "virtualservice"};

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
Status waitForCertManager(cli::Command& cmd, const std::string& dryRun) {
  auto names = util::KubectlGetDeploymentNames(kCertManagerNamespace);
  if (!names) return Errorf("unable to determine deployment names from k8s: %v", names.error());
  // kubectl wait without a resource fails at once, so five attempts would only repeat that.
  if (names->empty())
    return Errorf("error waiting for init: no deployments in the %s namespace", kCertManagerNamespace);
  std::map<std::string, std::string> args = {
      {"-n", kCertManagerNamespace}, {"--for", "condition=available"}, {"--timeout", "300s"}};
  for (const auto& name : *names) args[strfmt::Sprintf("deployment/%s", name)] = "";
  toStderr(cmd,
           "\nWaiting for cert manager's pods to be running before proceeding (usually its webhook takes ~3 mins "
           "to come up completely)...");
  toStderr(cmd,
           "\nPlease re-run *init* again if this times out....(Also, check the health of cert manager components "
           "before the re-run)...\n\n");
  Status last;
  for (int attempt = 1; attempt <= kWaitAttempts; ++attempt) {
    if (attempt > 1)
      toStderr(cmd, strfmt::Sprintf("cert-manager not available yet: attempt %d of %d\n", attempt, kWaitAttempts));
    last = util::KubectlWait(args, dryRun);
    // After a forwarded signal no kubectl starts, so trying again only repeats the refusal.
    if (last || process::ReceivedSignal()) break;
  }
  if (!last) {
    reportUnavailableDeployments(cmd);
    return Errorf("error waiting for init: %v", last.error());
  }
  return {};
}

}  // namespace

Status cleanUpZelvanSystemJob(const std::string& dryRun) {
  if (auto st = util::KubectlDeleteResource(kInstallJobKind, kInstallJobNamespace, kInstallJobName, dryRun); !st)
    return Errorf("\nError while cleaning up %s job:\n %s", kInstallJobName, st.error());
  return {};
}

Status runInit(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadInitFlags(cmd);
  if (!flags) return std::unexpected(flags.error());
  auto config = util::LoadConfigData(DefaultsPath(), flags->overrides);
  if (!config) return Errorf("unable to load configuration: %v", config.error());
  bool clientDryRun = util::isClientDryRun(flags->dryRun);
  if (!clientDryRun) {
    util::QueriesAhead prerequisites(util::PrerequisiteQueries(/*operators=*/false));
    if (auto st = validatePreInit(); !st) return st;
  }

  auto vornInit = tmpl::GetVornInitYaml(*config);
  if (!vornInit) return std::unexpected(vornInit.error());
  auto preInit = tmpl::GetPreInitYaml(*config);
  if (!preInit) return std::unexpected(preInit.error());
  // A separator line between the two streams: joined bare, the last document of the first
  // and the first document of the second would merge into one resource.
  std::string stream = *vornInit + "---\n" + *preInit;
  toStderr(cmd, "\nInvoking \"kubectl apply\" with pre-init YAML config...\n\n");
  if (auto st = util::kubectlExec("apply", stream, flags->dryRun, flags->printYaml, true, flags->concurrency); !st)
    return Errorf("unable to exec kubectl: %v", st.error());

  if (!clientDryRun) {
    if (auto st = waitForCertManager(cmd, flags->dryRun); !st) return st;
    if (auto st = cleanUpZelvanSystemJob(flags->dryRun); !st) return st;
    toStderr(cmd, "\nAll init jobs are complete, proceeding...\n\n");
  }

  auto final = tmpl::GetInitYaml({}, *config);
  if (!final) return std::unexpected(final.error());
  toStderr(cmd, "\nInvoking \"kubectl apply\" with final init YAML config...\n\n");
  if (auto st = util::kubectlExec("apply", *final, flags->dryRun, flags->printYaml, false, flags->concurrency); !st)
    return Errorf("unable to exec kubectl: %v", st.error());
  return {};
}

Result<ApplyFlags> ReadApplyFlags(cli::Command& cmd) {
  ApplyFlags f;
  f.overrides = OverridesFile(cmd);
  f.verbose = ReadVerbose(cmd);
  auto org = RequiredBool(cmd, "org", kOrgHelp);
  if (!org) return std::unexpected(org.error());
  f.org = *org;
  auto env = RequiredText(cmd, "env", kEnvHelp);
  if (!env) return std::unexpected(env.error());
  f.env = *env;
  f.datastore = OptionalBool(cmd, "datastore");
  f.telemetry = OptionalBool(cmd, "telemetry");
  f.allEnvs = OptionalBool(cmd, "all-envs");
  auto dryRun = RequiredText(cmd, "dry-run", kDryRunHelp);
  if (!dryRun) return std::unexpected(dryRun.error());
  // Checked here rather than left to kubectl, which would only see it after the clean-up.
  if (auto st = util::CheckDryRunMode(*dryRun); !st) return std::unexpected(st.error());
  f.dryRun = *dryRun;
  f.printYaml = OptionalBool(cmd, "print-yaml");
  f.settings = OptionalText(cmd, "settings");
  auto concurrency = util::ParseConcurrency(OptionalText(cmd, "concurrency"));
  if (!concurrency) return std::unexpected(concurrency.error());
  f.concurrency = *concurrency;
  return f;
}

namespace {

// Removes the gateways or virtual services that operators of an older release own.
Status removeOlderResources(const std::string& kind, const std::string& plural, const std::string& namespace_,
                            const std::string& dryRun) {
  auto names = util::KubectlGetResourceNames(kind, namespace_);
  if (!names) return Errorf("unable to retrieve %s in %s namespace: %v", plural, namespace_, names.error());
  for (const auto& name : *names)
    if (auto st = util::KubectlDeleteResource(kind, namespace_, name, dryRun); !st)
      return Errorf("unable to delete %s %s.%s: %v", kind, namespace_, name, st.error());
  return {};
}

// The namespace check, and the listings of the clean-up when it will run.
std::vector<util::Query> cleanUpQueries(const std::string& namespace_, const std::string& dryRun) {
  std::vector<util::Query> queries{util::NamespaceQuery(namespace_)};
  if (!util::isClientDryRun(dryRun)) {
    for (const char* kind : kOlderKinds) queries.push_back(util::ResourceNamesQuery(kind, namespace_));
  }
  return queries;
}

}  // namespace

Status runApplyVorn(cli::Command& cmd, const std::vector<std::string>&) {
  // Independent questions to the cluster are asked at once; each answer is still read, and
  // kubectl's words echoed, at its own step below.
  util::QueriesAhead prerequisites(util::PrerequisiteQueries(/*operators=*/true));
  // Before any flag or file: without the prerequisites nothing else is worth reporting.
  if (auto st = validateInit(); !st) return st;
  auto flags = ReadApplyFlags(cmd);
  if (!flags) return std::unexpected(flags.error());
  auto config = util::LoadConfigData(DefaultsPath(), flags->overrides);
  if (!config) return Errorf("unable to load configuration: %v", config.error());
  // The clean-up's listings only read; nothing changes the cluster before all have answered.
  util::QueriesAhead clusterState(cleanUpQueries(config->Namespace, flags->dryRun));
  if (auto st = util::KubectlCheckNamespace(config->Namespace); !st)
    return Errorf("namespace not ready: %v", st.error());

  // Everything that can fail without the cluster is checked before the clean-up changes it.
  const Selection selection{flags->org,       flags->env,       flags->allEnvs,
                            flags->datastore, flags->telemetry, flags->settings};
  auto stream = SelectionYaml(selection, *config);
  if (!stream) return std::unexpected(stream.error());
  if (auto warning = SelectionWarning(selection, "applied"); !warning.empty())
    toStderr(cmd, strfmt::Sprintf("Warning: %s\n", warning));

  if (!util::isClientDryRun(flags->dryRun)) {
    zlog::Progress("cleansing older ZD's (v1alpha1) istio resources...");
    if (auto st = removeOlderResources("gateway", "gateways", config->Namespace, flags->dryRun); !st) return st;
    if (auto st = removeOlderResources("virtualservice", "virtualservice", config->Namespace, flags->dryRun); !st)
      return st;
    zlog::Progress("patching logger to enable upgrade...");
    // A missing daemon set is the normal case on a fresh installation.
    (void)util::PatchZelvanLogger(config->Namespace, kLoggerDaemonSet, flags->dryRun);
  }

  toStderr(cmd, "\nInvoking \"kubectl apply\" with YAML config...\n\n");
  if (auto st = util::kubectlExec("apply", *stream, flags->dryRun, flags->printYaml, true, flags->concurrency); !st)
    return Errorf("unable to exec kubectl: %v", st.error());
  return {};
}

}  // namespace cmd
