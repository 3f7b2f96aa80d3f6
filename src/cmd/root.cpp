#include "cmd/root.h"

#include <string>
#include <vector>

#include "cmd/apply/apply.h"
#include "cmd/init/init.h"
#include "cmd/checkready/checkready.h"
#include "cmd/complete/complete.h"
#include "cmd/delete/delete.h"
#include "cmd/diff/diff.h"
#include "cmd/encode/encode.h"
#include "cmd/flags.h"
#include "cmd/history/history.h"
#include "cmd/record/record.h"
#include "cmd/rollback/rollback.h"
#include "cmd/status/status.h"
#include "cmd/schema/schema.h"
#include "cmd/template/template.h"
#include "cmd/version/version.h"
#include "process/interrupt.h"
#include "strfmt/strfmt.h"
#include "util/kubectl/kubectl.h"

namespace cmd {
namespace {

using Handler = errors::Status (*)(cli::Command&, const std::vector<std::string>&);

constexpr const char* kConcurrencyHelp = "number of concurrent kubectl runs for the manifest stream";

// Exit statuses of a run ended by a signal, as shells report them.
constexpr int kSignalExitBase = 128;

// Every handler runs with kubectl aimed where --kubeconfig and --context say. A run that
// passed SIGINT, SIGTERM or SIGHUP on to its kubectl child ends with one message and
// 128+signal, whatever the child's end made of the rest of the run.
cli::Handler wrap(Handler run) {
  if (!run) return nullptr;
  return [run](cli::Command& cmd, const std::vector<std::string>& args) -> errors::Status {
    util::SetConnectionOptions({OptionalText(cmd, "kubeconfig"), OptionalText(cmd, "context")});
    errors::Status st = run(cmd, args);
    if (int sig = process::ReceivedSignal())
      return errors::ExitWith(kSignalExitBase + sig, strfmt::Sprintf("interrupted by signal: %s", process::SignalText(sig)));
    return st;
  };
}

std::unique_ptr<cli::Command> command(const char* use, const char* shortText, const char* longText,
                                      Handler run) {
  return std::make_unique<cli::Command>(use, shortText, longText, wrap(run));
}

constexpr const char* kDiffLong =
    "This command shows what apply would change, and changes nothing. It renders the manifests that apply would "
    "send for the same flags (with --init, the streams that init applies) and runs \"kubectl diff\" on them, which "
    "asks the API server and masks the values of secrets. It also lists the gateways and virtual services of an "
    "older release that apply would delete, and the logger patch it would make.\n\n"
    "Exit status: 0 when nothing would change, 1 when something would, 2 on any error.";

// The flags of one scope that history and rollback read with ReadScopeSelection; --datastore,
// --telemetry and --settings are the root's.
void addScopeSelectionFlags(cli::Command& cmd) {
  cmd.AddBoolFlag("init", "", false, "the init scope");
  cmd.AddBoolFlag("org", "", false, "the organisation scope");
  cmd.AddTextFlag("env", "", "", "the scope of this environment");
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand() {
  auto root = command("zelvanctl", "zelvanctl provides commands to apply Zelvan Orvane software in Kubernetes.", "",
                      nullptr);
  root->AddPersistentBoolFlag("print-yaml", "", false, "print the yaml configuration to std out");
  root->AddPersistentTextFlag("file-override-config", "f", "overrides.yaml", std::string(kOverridesHelp))
      .repeatable = true;
  root->AddPersistentTextFlag("set", "", "", std::string(kSetHelp)).repeatable = true;
  root->AddPersistentBoolFlag("verbose", "", false, "print verbose logs to std err");
  root->AddPersistentTextFlag("settings", "s", "", std::string(kSettingsHelp));
  root->AddPersistentTextFlag("dry-run", "", "", std::string(kDryRunHelp));
  root->AddPersistentTextFlag("org", "", "", std::string(kOrgHelp));
  root->AddPersistentTextFlag("env", "", "", std::string(kEnvHelp));
  root->AddPersistentBoolFlag("all-envs", "", false,
                              "all environments under the given org from the override config file");
  root->AddPersistentBoolFlag("datastore", "", false, "apply configuration for cassandra");
  root->AddPersistentBoolFlag("telemetry", "", false,
                              "apply configuration for telemetry components like zelvan-logger and zelvan-metrics");
  root->AddPersistentTextFlag("kubeconfig", "", "", "path to the kubeconfig file that every kubectl run uses");
  root->AddPersistentTextFlag("context", "", "",
                              "kubeconfig context that every kubectl run uses; it names the cluster when the "
                              "configuration does not");
  root->AddPersistentTextFlag(std::string(kHomeFlag), "", "", std::string(kHomeHelp));

  auto& init = root->AddCommand(command(
      "init", "installs Zelvan Operators and CRDs in zelvan-system namespace",
      "This command will install Zelvan k8s operators and pre-req resources for installing Zelvan Orvane components",
      runInit));
  init.AddTextFlag("dry-run", "", "", std::string(kDryRunHelp));
  init.AddTextFlag("concurrency", "", "1", kConcurrencyHelp);
  init.AddTextFlag("timeout", "", std::string(kDefaultInitTimeout),
                   strfmt::Sprintf("how long to wait for cert-manager's deployments in all, as a Go duration such as "
                                   "10m or 1h; each kubectl wait takes at most %vs",
                                   kCertManagerAttempt.count()));
  init.AddTextFlag(std::string(kHistoryMaxFlag), "", "", std::string(kHistoryMaxHelp));

  auto& apply = root->AddCommand(
      command("apply", "installs Zelvan Orvane components in runtime plane.",
              "This command applies configuration for Cassandra and the Runtime components of Zelvan Orvane.",
              runApplyVorn));
  apply.AddTextFlag("dry-run", "", "", std::string(kDryRunHelp));
  apply.AddBoolFlag("org", "", false, std::string(kOrgHelp));
  apply.AddTextFlag("env", "", "", std::string(kEnvHelp));
  apply.AddTextFlag("concurrency", "", "1", kConcurrencyHelp);
  apply.AddTextFlag(std::string(kHistoryMaxFlag), "", "", std::string(kHistoryMaxHelp));
  apply.AddBoolFlag("prune", "", false, std::string(kPruneHelp));

  auto& diff = root->AddCommand(command("diff", "shows what apply would change in the cluster", kDiffLong, runDiff));
  diff.AddBoolFlag("org", "", false, std::string(kOrgHelp));
  diff.AddTextFlag("env", "", "", std::string(kEnvHelp));
  diff.AddBoolFlag("init", "", false, "diff the manifests that init applies instead of the components");
  diff.AddBoolFlag("prune", "", false, "also list what apply --prune would delete; a deletion counts as a difference");
  diff.SetFailureStatus(kDiffFailedStatus);

  auto& del = root->AddCommand(
      command("delete", "Deletes Zelvan Orvane Components within a namespace",
              "This command deletes Cassandra and the Runtime components for Zelvan Orvane.", runDelete));
  del.AddBoolFlag("all", "", false, "deletes all the Zelvan components including Zelvan operators.");
  del.AddBoolFlag("org", "", false, std::string(kOrgHelp));
  del.AddTextFlag("env", "", "", std::string(kEnvHelp));
  del.AddTextFlag("concurrency", "", "1", kConcurrencyHelp);

  root->AddCommand(command("version", "Print the version number of zelvanctl",
                           "All software has versions. This is zelvanctl's", RunVersion));

  auto& checkReady =
      root->AddCommand(command("check-ready", "Check the readiness status of Zelvan Orvane", "", runCheckReady));
  checkReady.AddTextFlag("format", "", "",
                         "report format: junit writes a JUnit-style XML report instead of the console message");
  checkReady.AddTextFlag("output", "", "", "also write the report to this file, replacing it");
  checkReady.AddBoolFlag("wait", "", false,
                         strfmt::Sprintf("wait until every pod is ready or --timeout has passed, looking every %vs",
                                         util::kReadyPollInterval.count()));
  checkReady.AddTextFlag("timeout", "", std::string(kDefaultReadyTimeout),
                         "how long --wait waits, as a Go duration such as 90s or 1h30m; given alone, it implies --wait");

  auto& encode = root->AddCommand(command(
      "encode", "a command utility for finding respective ZelvanDeployments for the given org or env", "", runEncode));
  encode.AddTextFlag("org", "", "", std::string(kOrgHelp));
  encode.AddTextFlag("env", "", "", std::string(kEnvHelp));

  // Read by name only, like every handler's flags; nothing binds them.
  auto& render = root->AddCommand(command(
      "template", "renders the manifests that init or apply would send to kubectl, without a cluster",
      "This command prints the manifest streams that apply (same selection flags), init (--init) or a whole "
      "installation (--all) would send to kubectl, or writes them into a directory that kustomize reads "
      "(--output-dir). It runs no kubectl against a cluster.",
      runTemplate));
  render.AddBoolFlag("org", "", false, std::string(kOrgHelp));
  render.AddTextFlag("env", "", "", std::string(kEnvHelp));
  render.AddBoolFlag("init", "", false, "render the streams init applies: pre-init, then final init");
  render.AddBoolFlag("all", "", false, "render the init streams, then the components of the selection");
  render.AddTextFlag("cluster-name", "", "", "cluster name, over k8sCluster.name and kubectl's current context");
  render.AddTextFlag("output-dir", "", "", "write one file per template and a kustomization.yaml into this directory");
  render.AddBoolFlag("force", "", false, "write into a non-empty --output-dir");
  render.AddBoolFlag("mask-secrets", "", false, "replace the data and stringData values of Secrets with a mask");

  auto& status = root->AddCommand(command(
      "status", "shows what is installed: one row per scope, from the release records",
      "This command lists each scope of the configuration (init, org, each environment, datastore, telemetry, each "
      "settings template) with its last release record: revision, status, when it was applied, by which version "
      "and how many objects. Scopes never applied show as not installed; scopes recorded but no longer in the "
      "configuration show as such, with the command that removes them. It changes nothing.\n\n"
      "With --drift it also tells whether each scope's live objects still match its last deployed record: "
      "\"kubectl diff\" compares the manifest stream the record holds with the cluster (a server-side dry run; "
      "the differences themselves are not shown) and the DRIFT column reads in sync, drifted, or unknown with "
      "kubectl's reason in NOTE.\n\n"
      "Exit status: 0, or 1 when a scope's last run failed or its last record cannot be read, or with --drift "
      "when a scope drifted. With --drift, 2 when a scope's drift cannot be told (kubectl diff failed) or the "
      "command fails, whatever else it found.",
      runStatus));
  status.AddTextFlag("output", "o", "", "output format: json or yaml (default: a table)");
  status.AddBoolFlag("drift", "", false,
                     "also compare each scope's live objects with its last deployed record (kubectl diff)");

  auto& history = root->AddCommand(command(
      "history", "lists the release records of one scope, newest first",
      "This command lists the revisions recorded for one scope, chosen by one of --init, --org, --env NAME, "
      "--datastore, --telemetry or --settings NAME, newest first. With --manifest it prints the manifest stream a "
      "revision applied (--revision N, default the newest), with the values of Secrets masked unless "
      "--show-secrets is given. It changes nothing.",
      runHistory));
  addScopeSelectionFlags(history);
  history.AddTextFlag("revision", "", "", "only this revision");
  history.AddBoolFlag("manifest", "", false, "print the manifest stream the revision applied");
  history.AddBoolFlag("show-secrets", "", false, "with --manifest: print the values of Secrets instead of a mask");
  history.AddTextFlag("output", "o", "", "output format: json or yaml (default: a table)");
  auto& rollback = root->AddCommand(command(
      "rollback", "applies a recorded revision of one scope again",
      "This command applies the manifest stream a revision of one scope recorded (--revision N, default the one "
      "before the last), chosen by one of --init, --org, --env NAME, --datastore, --telemetry or --settings NAME, "
      "deletes what the current revision holds and that one does not (never Namespaces or CRDs), and records a "
      "new revision \"rollback to N\". A scope no longer in the configuration can be rolled back too.",
      runRollback));
  addScopeSelectionFlags(rollback);
  rollback.AddTextFlag("revision", "", "", "the revision to go back to (default: the one before the last)");
  rollback.AddTextFlag("dry-run", "", "", std::string(kDryRunHelp));
  rollback.AddTextFlag("concurrency", "", "1", kConcurrencyHelp);
  rollback.AddTextFlag(std::string(kHistoryMaxFlag), "", "", std::string(kHistoryMaxHelp));
  root->AddCommand(command(
      "schema", "prints the JSON Schema of the overrides file, for editors",
      "This command prints the JSON Schema (draft 2020-12) of the overrides file: its keys, their types and the "
      "values they take. A YAML language server reads it from a modeline at the top of the file:\n"
      "  # yaml-language-server: $schema=overrides.schema.json",
      RunSchema));
  return root;
}

int Execute(int argc, char** argv) {
  auto root = NewRootCommand();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (!args.empty() && args[0] == kCompleteCommand) root->AddCommand(NewCompleteCommand());
  return cli::Execute(*root, args);
}

}  // namespace cmd
