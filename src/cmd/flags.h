// The flag texts shared by the root and the subcommands that re-declare a flag, the typed
// readers every handler uses to look flags up in its own command's flag set, and the component
// flags that apply, delete and template share.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"
#include "strfmt/error.h"
#include "tmpl/tmpl.h"
#include "util/config/config.h"
#include "util/config/load.h"
#include "util/kubectl/dry_run.h"

namespace util {
struct Config;
}

namespace cmd {

inline constexpr std::string_view kDryRunHelp = "--dry-run=true/false (pre 1.18.x kubectl) or none/client/server";
inline constexpr std::string_view kOrgHelp =
    "This flag will apply configuration to org scope components like zelvan-connect-agent, zelvan-mart and "
    "zelvan-watcher";
inline constexpr std::string_view kOverridesHelp =
    "file to load overrides yaml output (./overrides.yaml is default); may be repeated: later files win";
inline constexpr std::string_view kSetHelp =
    "set a configuration value after the files: `PATH=VALUE` with YAML keys, as in envs[name=test].pollInterval=30; "
    "may be repeated";
inline constexpr std::string_view kEnvHelp =
    "Zelvan environment name. This flag will apply configuration to env scope components like zelvan-runtime, "
    "zelvan-synchronizer and zelvan-udca";

// Settings templates are selected as tmpl::GetSettingsTemplates selects them: by a part of
// the template's own file name in the home's templates/.
inline constexpr std::string_view kSettingsHelp =
    "settings template to use instead of the components: every file of the home's templates/ whose name contains "
    "`NAME`, such as virtualhosts (zelvan-virtualhosts.yaml, the one that ships)";

inline constexpr std::string_view kHomeFlag = "home";
inline constexpr std::string_view kHomeHelp =
    "directory holding config/, templates/ and plugins/ (default $ZELVANCTL_HOME, else the working directory if it "
    "has config/values.yaml, else the binary's directory, else ../share/zelvanctl from the binary's directory)";

// Where the tool reads what, in the order findHome follows (flags.cpp); the manual page prints
// it as it stands, and README.md and examples/overrides.yaml say the same.
inline constexpr std::string_view kHomeRules =
    "zelvanctl reads its own data (config/values.yaml, templates/ and plugins/zelvan-operators/) from its home "
    "directory: --home DIR, else $ZELVANCTL_HOME, else the working directory when it holds config/values.yaml, else "
    "the binary's directory when that does, else the data installed with the binary, ../share/zelvanctl from the "
    "binary's directory (where the package puts it); --verbose says which. The overrides files and the paths "
    "written in them (key files, certificates) are read from the working directory.";

// --file-override-config, or "overrides.yaml" when it cannot be read.
std::string OverridesFile(cli::Command& cmd);
// The home directory from --home, ZELVANCTL_HOME, the working directory, the binary's or the
// binary's installed data; says which in a debug line (after turning on the debug log for
// --verbose).
tmpl::Home FindHome(cli::Command& cmd);
// The configuration every command works on: the home's config/values.yaml, each
// --file-override-config in the order given (overrides.yaml when none is), then each --set.
// Failures read "unable to load configuration: %v"; a missing overrides.yaml that no flag
// named gets a hint line after the message. The settings are checked (util::CheckSettings),
// so that a command asks the cluster nothing about a configuration it will refuse: a namespace
// that is not a DNS label would fall back to the kubeconfig's default. Its lines are not
// written yet and the cluster is not named: SettleConfiguration does both, so that a command
// may load while its first questions to the cluster are still out.
// kSkip leaves the settings unchecked, for a caller that only reads names from them.
enum class SettingsCheck { kRefuse, kSkip };
util::Loaded ReadConfiguration(cli::Command& cmd, const tmpl::Home& home,
                               SettingsCheck check = SettingsCheck::kRefuse);
// Writes the load's lines to the progress log and names the cluster (ClusterName).
errors::Result<util::Config> SettleConfiguration(cli::Command& cmd, util::Loaded loaded);
// ReadConfiguration, then SettleConfiguration.
errors::Result<util::Config> LoadConfiguration(cli::Command& cmd, const tmpl::Home& home);
// The cluster's name, resolved once after loading: --cluster-name where a command has it,
// else the overrides files' name, else the context that --context names or kubectl's current
// context (one kubectl run, only when nothing before names the cluster), else the defaults'.
std::string ClusterName(cli::Command& cmd, const util::ClusterNames& names);
// Reads --concurrency: how many kubectl runs share a stream; 1 for a command without the flag.
errors::Result<int> ReadConcurrency(cli::Command& cmd);
// Reads --verbose and turns the debug log on when it is set; returns the value.
bool ReadVerbose(cli::Command& cmd);
// Flags whose failed look-up is an error: "<look-up error>: <help text>".
errors::Result<std::string> RequiredText(cli::Command& cmd, std::string_view name, std::string_view help);
errors::Result<bool> RequiredBool(cli::Command& cmd, std::string_view name, std::string_view help);
// Flags whose failed look-up yields the empty value.
std::string OptionalText(cli::Command& cmd, std::string_view name);
bool OptionalBool(cli::Command& cmd, std::string_view name);

// The components that apply and delete act on, as their flags choose them.
struct Selection {
  bool org = false;
  std::string env;
  bool allEnvs = false;
  bool datastore = false;
  bool telemetry = false;
  std::string settings;
};
// The flags that apply, delete and template read alike: the overrides file, the component
// selection and how kubectl runs.
struct ComponentFlags {
  std::string overrides;
  bool verbose = false;
  Selection selection;
  util::DryRun dryRun;
  bool printYaml = false;
  int concurrency = 1;
};
// What becomes of a --dry-run text that kubectl would refuse: refused as it is read, so that a
// wrong mode is the error an operator sees before a wrong --concurrency and before anything
// runs (init, apply, template), or passed to kubectl as given, which then refuses it (delete).
enum class DryRunCheck { kOnRead, kByKubectl };
// Reads --dry-run into the kind of run it asks for.
errors::Result<util::DryRun> ReadDryRun(cli::Command& cmd, DryRunCheck check);
// Reads the component flags in a fixed order (--org, --env, --dry-run, --concurrency are the
// ones that can fail) and turns on the debug log for --verbose.
errors::Result<ComponentFlags> ReadComponentFlags(cli::Command& cmd, DryRunCheck check);

// Names the flags of the selection that the assembly leaves out without failing (the
// organisation beside environments, component flags beside --settings), for an operator who
// expects them to be acted on; an empty text when every flag counts. done is what would have
// happened to the components, such as "applied".
std::string SelectionWarning(const Selection& selection, std::string_view done);
// The manifest stream of the selection: the settings templates when --settings is set, which
// must name at least one, otherwise the components the flags choose.
errors::Result<tmpl::Rendered> SelectionYaml(const Selection& selection, const tmpl::Home& home,
                                             const util::Config& config);
// The components part of the selection, as the assembly takes it.
tmpl::Components ComponentsOf(const Selection& selection);

}  // namespace cmd
