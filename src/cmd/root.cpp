#include "cmd/root.h"

#include <string>
#include <vector>

#include "cmd/apply/apply.h"
#include "cmd/checkready/checkready.h"
#include "cmd/delete/delete.h"
#include "cmd/encode/encode.h"
#include "cmd/flags.h"
#include "cmd/version/version.h"
#include "process/interrupt.h"
#include "strfmt/strfmt.h"

namespace cmd {
namespace {

// The variables that receive parsed flag values. Handlers never read them: they look flags
// up by name, so that a subcommand's own definition wins over the root's.
struct FlagValues {
  bool printYaml = false;
  std::string overrides;
  bool verbose = false;
  std::string settings;
  std::string dryRun;
  std::string org;
  std::string env;
  bool allEnvs = false;
  bool datastore = false;
  bool telemetry = false;
  std::string localDryRun;  // shared by init and apply
  bool componentsOrg = false;
  std::string componentsEnv;
  bool deleteAll = false;
  std::string format;
  std::string encodeOrg;
  std::string encodeEnv;
  std::string concurrency;  // shared by init, apply and delete
};
FlagValues values;

using Handler = Status (*)(cli::Command&, const std::vector<std::string>&);

constexpr const char* kConcurrencyHelp = "number of concurrent kubectl runs for the manifest stream";

// Exit statuses of a run ended by a signal, as shells report them.
constexpr int kSignalExitBase = 128;

// A run that passed SIGINT, SIGTERM or SIGHUP on to its kubectl child ends with that one
// message, whatever the child's end made of the rest of the run.
Status interruptible(Handler run, cli::Command& cmd, const std::vector<std::string>& args) {
  Status st = run(cmd, args);
  if (int sig = process::ReceivedSignal()) return Errorf("interrupted by signal: %s", process::SignalText(sig));
  return st;
}

std::unique_ptr<cli::Command> command(const char* use, const char* shortText, const char* longText,
                                      Handler run) {
  cli::Handler handler;
  if (run) {
    handler = [run](cli::Command& cmd, const std::vector<std::string>& args) { return interruptible(run, cmd, args); };
  }
  return std::make_unique<cli::Command>(use, shortText, longText, std::move(handler));
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand() {
  auto root = command("zelvanctl", "zelvanctl provides commands to apply Zelvan Orvane software in Kubernetes.", "",
                      nullptr);
  root->silenceUsage = true;
  root->AddPersistentBoolFlag("print-yaml", "", false, "print the yaml configuration to std out", &values.printYaml);
  root->AddPersistentTextFlag("file-override-config", "f", "overrides.yaml",
                              "file to load overrides yaml output (./overrides.yaml is default)", &values.overrides);
  root->AddPersistentBoolFlag("verbose", "", false, "print verbose logs to std err", &values.verbose);
  root->AddPersistentTextFlag("settings", "s", "",
                              "settings for components. Currently only `virtualhosts` for runtime is supported",
                              &values.settings);
  root->AddPersistentTextFlag("dry-run", "", "", std::string(kDryRunHelp), &values.dryRun);
  root->AddPersistentTextFlag("org", "", "", std::string(kOrgHelp), &values.org);
  root->AddPersistentTextFlag("env", "", "", std::string(kEnvHelp), &values.env);
  root->AddPersistentBoolFlag("all-envs", "", false,
                              "all environments under the given org from the override config file", &values.allEnvs);
  root->AddPersistentBoolFlag("datastore", "", false, "apply configuration for cassandra", &values.datastore);
  root->AddPersistentBoolFlag("telemetry", "", false,
                              "apply configuration for telemetry components like zelvan-logger and zelvan-metrics",
                              &values.telemetry);

  auto& init = root->AddCommand(command(
      "init", "installs Zelvan Operators and CRDs in zelvan-system namespace",
      "This command will install Zelvan k8s operators and pre-req resources for installing Zelvan Orvane components",
      runInit));
  init.AddTextFlag("dry-run", "", "", std::string(kDryRunHelp), &values.localDryRun);
  init.AddTextFlag("concurrency", "", "1", kConcurrencyHelp, &values.concurrency);

  auto& apply = root->AddCommand(
      command("apply", "installs Zelvan Orvane components in runtime plane.",
              "This command applies configuration for Cassandra and the Runtime components of Zelvan Orvane.",
              runApplyVorn));
  apply.AddTextFlag("dry-run", "", "", std::string(kDryRunHelp), &values.localDryRun);
  apply.AddBoolFlag("org", "", false, std::string(kOrgHelp), &values.componentsOrg);
  apply.AddTextFlag("env", "", "", std::string(kEnvHelp), &values.componentsEnv);
  apply.AddTextFlag("concurrency", "", "1", kConcurrencyHelp, &values.concurrency);

  auto& del = root->AddCommand(
      command("delete", "Deletes Zelvan Orvane Components within a namespace",
              "This command deletes Cassandra and the Runtime components for Zelvan Orvane.", runDelete));
  del.AddBoolFlag("all", "", false, "deletes all the Zelvan components including Zelvan operators.",
                  &values.deleteAll);
  del.AddBoolFlag("org", "", false, std::string(kOrgHelp), &values.componentsOrg);
  del.AddTextFlag("env", "", "", std::string(kEnvHelp), &values.componentsEnv);
  del.AddTextFlag("concurrency", "", "1", kConcurrencyHelp, &values.concurrency);

  root->AddCommand(command("version", "Print the version number of zelvanctl",
                           "All software has versions. This is zelvanctl's", RunVersion));

  auto& checkReady =
      root->AddCommand(command("check-ready", "Check the readiness status of Zelvan Orvane", "", runCheckReady));
  checkReady.AddTextFlag("format", "", "", "currently, junit is the only supported format", &values.format);
  checkReady.MarkHidden("format");

  auto& encode = root->AddCommand(command(
      "encode", "a command utility for finding respective ZelvanDeployments for the given org or env", "", runEncode));
  encode.AddTextFlag("org", "", "", std::string(kOrgHelp), &values.encodeOrg);
  encode.AddTextFlag("env", "", "", std::string(kEnvHelp), &values.encodeEnv);
  return root;
}

int Execute(int argc, char** argv) {
  auto root = NewRootCommand();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int status = cli::Execute(*root, args);
  if (int sig = process::ReceivedSignal()) return kSignalExitBase + sig;
  return status;
}

}  // namespace cmd
