#include "cmd/flags.h"

#include "strfmt/strfmt.h"
#include "util/log/logging.h"

namespace cmd {

std::string OverridesFile(cli::Command& cmd) {
  return cmd.GetString("file-override-config").value_or("overrides.yaml");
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
