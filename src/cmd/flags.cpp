#include "cmd/flags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "cmd/config_path.h"
#include "strfmt/strfmt.h"
#include "tmpl/tmpl.h"
#include "util/config/load.h"
#include "util/config/settings_check.h"
#include "util/kubectl/kubectl.h"
#include "util/log/logging.h"

namespace cmd {
namespace {

constexpr std::string_view kOverridesFlag = "file-override-config";
constexpr std::string_view kDefaultOverrides = "overrides.yaml";
constexpr std::string_view kMissingOverridesHint =
    "hint: copy %s to overrides.yaml and change its values, or name your overrides file with -f FILE";
constexpr const char* kHomeVariable = "ZELVANCTL_HOME";
constexpr const char* kDefaultsInHome = "config/values.yaml";
// Where a package puts the data, seen from the directory of the installed binary
// (bin/zelvanctl beside share/zelvanctl/, as cmake/packaging.cmake lays them out).
constexpr const char* kInstalledHome = "share/zelvanctl";

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory of the running binary, or "" when the system will not say.
std::string binaryDir() {
  std::array<char, 4096> buf{};
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string path(buf.data(), static_cast<std::size_t>(n));
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The installed data of a binary in dir: dir/../share/zelvanctl, written without the "..";
// /proc/self/exe has already resolved every link on the way to the binary.
std::string installedHome(const std::string& dir) {
  std::size_t slash = dir.find_last_of('/');
  std::string parent = slash == std::string::npos || slash == 0 ? std::string() : dir.substr(0, slash);
  return parent + "/" + kInstalledHome;
}

struct Home {
  std::string dir;  // "" for the working directory
  std::string why;
};

// --home, then ZELVANCTL_HOME, then the working directory when it holds the defaults, then
// the binary's directory when that does (an installation keeps its data beside the binary),
// then the binary's installed data (bin/../share/zelvanctl) when that does.
// When none holds them, the working directory stays, and reading the defaults says so.
Home findHome(cli::Command& cmd) {
  if (std::string flag = OptionalText(cmd, kHomeFlag); !flag.empty()) return {flag, "from --home"};
  if (const char* v = std::getenv(kHomeVariable); v && *v) return {v, strfmt::Sprintf("from %s", kHomeVariable)};
  if (isFile(kDefaultsInHome)) return {"", strfmt::Sprintf("the working directory holds %s", kDefaultsInHome)};
  std::string beside = binaryDir();
  if (!beside.empty() && isFile(beside + "/" + kDefaultsInHome))
    return {beside, strfmt::Sprintf("the binary's directory: the working directory has no %s", kDefaultsInHome)};
  if (!beside.empty()) {
    std::string installed = installedHome(beside);
    if (isFile(installed + "/" + kDefaultsInHome))
      return {installed, strfmt::Sprintf("the binary's installed data, ../%s from it: neither the working directory "
                                         "nor the binary's directory has %s",
                                         kInstalledHome, kDefaultsInHome)};
  }
  return {"", strfmt::Sprintf("neither the working directory nor the binary's holds %s", kDefaultsInHome)};
}

}  // namespace

tmpl::Home FindHome(cli::Command& cmd) {
  ReadVerbose(cmd);
  Home home = findHome(cmd);
  zlog::Debug(strfmt::Sprintf("home directory %s (%s)", home.dir.empty() ? "." : home.dir, home.why));
  return tmpl::Home{std::move(home.dir)};
}

std::string OverridesFile(cli::Command& cmd) {
  return cmd.GetString(kOverridesFlag).value_or(std::string(kDefaultOverrides));
}

util::Loaded ReadConfiguration(cli::Command& cmd, const tmpl::Home& home, SettingsCheck check) {
  util::ConfigSources sources{.defaults = DefaultsPath(home)};
  sources.overrides = cmd.GetStrings(kOverridesFlag).value_or(std::vector<std::string>{std::string(kDefaultOverrides)});
  sources.settings = cmd.GetStrings("set").value_or(std::vector<std::string>{});
  const cli::Flag* overrides = cmd.Flags().Lookup(kOverridesFlag);
  if (!overrides || !overrides->changed)
    sources.missingOverridesHint = strfmt::Sprintf(kMissingOverridesHint, home.Path("examples/overrides.yaml"));
  util::Loaded loaded = util::ReadConfigData(sources);
  if (!loaded.config) {
    loaded.config = errors::Errorf("unable to load configuration: %v", loaded.config.error());
  } else if (check == SettingsCheck::kRefuse) {
    // Checked here, before a command asks the cluster anything about the configuration: an
    // empty namespace would fall back to the kubeconfig's default.
    if (auto st = util::CheckSettings(*loaded.config, loaded.files, loaded.settings); !st)
      loaded.config = errors::Errorf("unable to load configuration: %v", st.error());
  }
  return loaded;
}

errors::Result<util::Config> SettleConfiguration(cli::Command& cmd, util::Loaded loaded) {
  for (const std::string& line : loaded.lines) zlog::Progress(line);
  if (!loaded.config) return std::move(loaded.config);
  loaded.config->K8sCluster.Name = ClusterName(cmd, loaded.cluster);
  return std::move(loaded.config);
}

errors::Result<util::Config> LoadConfiguration(cli::Command& cmd, const tmpl::Home& home) {
  return SettleConfiguration(cmd, ReadConfiguration(cmd, home));
}

std::string ClusterName(cli::Command& cmd, const util::ClusterNames& names) {
  if (std::string flag = OptionalText(cmd, "cluster-name"); !flag.empty()) return flag;
  return util::ClusterName(names, util::KubectlCurrentContext);
}

errors::Result<int> ReadConcurrency(cli::Command& cmd) {
  auto text = cmd.GetString("concurrency");
  if (!text) return 1;
  return util::ParseConcurrency(*text);
}

bool ReadVerbose(cli::Command& cmd) {
  bool on = cmd.GetBool("verbose").value_or(false);
  if (on) zlog::SetVerbose(true);
  return on;
}

errors::Result<std::string> RequiredText(cli::Command& cmd, std::string_view name, std::string_view help) {
  auto v = cmd.GetString(name);
  if (!v) return errors::Errorf("%v: %s", v.error(), help);
  return v;
}

errors::Result<bool> RequiredBool(cli::Command& cmd, std::string_view name, std::string_view help) {
  auto v = cmd.GetBool(name);
  if (!v) return errors::Errorf("%v: %s", v.error(), help);
  return v;
}

std::string OptionalText(cli::Command& cmd, std::string_view name) { return cmd.GetString(name).value_or(""); }

bool OptionalBool(cli::Command& cmd, std::string_view name) { return cmd.GetBool(name).value_or(false); }

errors::Result<util::DryRun> ReadDryRun(cli::Command& cmd, DryRunCheck check) {
  auto text = RequiredText(cmd, "dry-run", kDryRunHelp);
  if (!text) return std::unexpected(text.error());
  auto parsed = util::ParseDryRun(*text);
  if (!parsed && check == DryRunCheck::kByKubectl) return util::DryRun{util::DryRunMode::kNone, *text};
  return parsed;
}

errors::Result<ComponentFlags> ReadComponentFlags(cli::Command& cmd, DryRunCheck check) {
  ComponentFlags f;
  f.overrides = OverridesFile(cmd);
  f.verbose = ReadVerbose(cmd);
  auto org = RequiredBool(cmd, "org", kOrgHelp);
  if (!org) return std::unexpected(org.error());
  f.selection.org = *org;
  auto env = RequiredText(cmd, "env", kEnvHelp);
  if (!env) return std::unexpected(env.error());
  f.selection.env = *env;
  f.selection.datastore = OptionalBool(cmd, "datastore");
  f.selection.telemetry = OptionalBool(cmd, "telemetry");
  f.selection.allEnvs = OptionalBool(cmd, "all-envs");
  f.selection.settings = OptionalText(cmd, "settings");
  auto dryRun = ReadDryRun(cmd, check);
  if (!dryRun) return std::unexpected(dryRun.error());
  f.dryRun = std::move(*dryRun);
  f.printYaml = OptionalBool(cmd, "print-yaml");
  auto concurrency = ReadConcurrency(cmd);
  if (!concurrency) return std::unexpected(concurrency.error());
  f.concurrency = *concurrency;
  return f;
}

namespace {

// "a", "a and b", "a, b and c".
std::string listOf(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

std::string SelectionWarning(const Selection& s, std::string_view done) {
  if (!s.settings.empty()) {
    std::vector<std::string> ignored;
    if (s.org) ignored.push_back("--org");
    if (!s.env.empty()) ignored.push_back(strfmt::Sprintf("--env %s", s.env));
    if (s.allEnvs) ignored.push_back("--all-envs");
    if (s.datastore) ignored.push_back("--datastore");
    if (s.telemetry) ignored.push_back("--telemetry");
    if (ignored.empty()) return {};
    return strfmt::Sprintf("--settings %s replaces the component selection, so %s %s not %s", s.settings,
                           listOf(ignored), ignored.size() == 1 ? "is" : "are", done);
  }
  if (s.org && (s.allEnvs || !s.env.empty())) {
    std::string environments = s.allEnvs ? std::string("--all-envs") : strfmt::Sprintf("--env %s", s.env);
    return strfmt::Sprintf("%s selects environment components in place of the organisation's, so --org is not %s",
                           environments, done);
  }
  return {};
}

errors::Result<tmpl::Rendered> SelectionYaml(const Selection& s, const tmpl::Home& home, const util::Config& config) {
  if (s.settings.empty()) return tmpl::RenderComponents(home, ComponentsOf(s), config);
  auto matched = tmpl::SettingsTemplates(home, s.settings);
  if (!matched) return std::unexpected(matched.error());
  if (matched->empty()) return errors::Errorf("--settings %s matches no template", s.settings);
  // Several templates sharing a name part are a way to group settings; an operator who meant
  // one of them learns what else comes along before anything changes.
  if (matched->size() > 1)
    zlog::Progress(strfmt::Sprintf("--settings %s selects %d templates: %s", s.settings, matched->size(), listOf(*matched)));
  return tmpl::RenderSettings(home, s.settings, config);
}

tmpl::Components ComponentsOf(const Selection& s) {
  return tmpl::Components{.org = s.org, .env = s.env, .allEnvs = s.allEnvs, .datastore = s.datastore, .telemetry = s.telemetry};
}

}  // namespace cmd
