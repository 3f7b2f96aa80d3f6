#include "cmd/flags.h"

#include <vector>

#include "cmd/config_path.h"
#include "strfmt/strfmt.h"
#include "tmpl/tmpl.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"
#include "util/log/logging.h"

namespace cmd {
namespace {

constexpr std::string_view kOverridesFlag = "file-override-config";
constexpr std::string_view kDefaultOverrides = "overrides.yaml";
constexpr std::string_view kMissingOverridesHint =
    "hint: copy examples/overrides.yaml to overrides.yaml and change its values, or name your overrides file "
    "with -f FILE";

}  // namespace

std::string OverridesFile(cli::Command& cmd) {
  return cmd.GetString(kOverridesFlag).value_or(std::string(kDefaultOverrides));
}

Result<util::Config> LoadConfiguration(cli::Command& cmd, const util::ContextProvider& currentContext) {
  util::ConfigSources sources{.defaults = DefaultsPath()};
  sources.overrides = cmd.GetStrings(kOverridesFlag).value_or(std::vector<std::string>{std::string(kDefaultOverrides)});
  sources.settings = cmd.GetStrings("set").value_or(std::vector<std::string>{});
  const cli::Flag* overrides = cmd.Flags().Lookup(kOverridesFlag);
  if (!overrides || !overrides->changed) sources.missingOverridesHint = kMissingOverridesHint;
  auto config = util::LoadConfigData(sources, currentContext);
  if (!config) return Errorf("unable to load configuration: %v", config.error());
  return config;
}

Result<int> ReadConcurrency(cli::Command& cmd) {
  auto text = cmd.GetString("concurrency");
  if (!text) return 1;
  return util::ParseConcurrency(*text);
}

std::string KubectlContext() { return util::KubectlCurrentContext(); }

bool ReadVerbose(cli::Command& cmd) {
  bool on = cmd.GetBool("verbose").value_or(false);
  if (on) zlog::SetVerbose(true);
  return on;
}

Result<std::string> RequiredText(cli::Command& cmd, std::string_view name, std::string_view help) {
  auto v = cmd.GetString(name);
  if (!v) return Errorf("%v: %s", v.error(), help);
  return v;
}

Result<bool> RequiredBool(cli::Command& cmd, std::string_view name, std::string_view help) {
  auto v = cmd.GetBool(name);
  if (!v) return Errorf("%v: %s", v.error(), help);
  return v;
}

std::string OptionalText(cli::Command& cmd, std::string_view name) { return cmd.GetString(name).value_or(""); }

bool OptionalBool(cli::Command& cmd, std::string_view name) { return cmd.GetBool(name).value_or(false); }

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

Result<std::string> SelectionYaml(const Selection& s, util::Config& config) {
  if (s.settings.empty())
    return tmpl::GetVornComponentsYaml(s.org, s.env, s.allEnvs, s.datastore, s.telemetry, config);
  auto matched = tmpl::GetSettingsTemplates(s.settings);
  if (!matched) return std::unexpected(matched.error());
  if (matched->empty()) return Errorf("--settings %s matches no template", s.settings);
  return tmpl::GetSettingsYaml(s.settings, config);
}

}  // namespace cmd
