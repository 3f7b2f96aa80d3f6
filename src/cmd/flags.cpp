#include "cmd/flags.h"

#include "cmd/config_path.h"
#include "strfmt/strfmt.h"
#include "util/config/load.h"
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

Result<util::Config> LoadConfiguration(cli::Command& cmd) {
  util::ConfigSources sources{.defaults = DefaultsPath()};
  sources.overrides = cmd.GetStrings(kOverridesFlag).value_or(std::vector<std::string>{std::string(kDefaultOverrides)});
  sources.settings = cmd.GetStrings("set").value_or(std::vector<std::string>{});
  const cli::Flag* overrides = cmd.Flags().Lookup(kOverridesFlag);
  if (!overrides || !overrides->changed) sources.missingOverridesHint = kMissingOverridesHint;
  auto config = util::LoadConfigData(sources);
  if (!config) return Errorf("unable to load configuration: %v", config.error());
  return config;
}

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

}  // namespace cmd
