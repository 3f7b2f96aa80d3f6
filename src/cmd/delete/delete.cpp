#include "cmd/delete/delete.h"

#include "cmd/flags.h"

namespace cmd {

Status runDelete(cli::Command& cmd, const std::vector<std::string>&) {
  std::string overrides = OverridesFile(cmd);
  ReadVerbose(cmd);
  auto org = RequiredBool(cmd, "org", kOrgHelp);
  if (!org) return std::unexpected(org.error());
  auto env = RequiredText(cmd, "env", kEnvHelp);
  if (!env) return std::unexpected(env.error());
  bool datastore = OptionalBool(cmd, "datastore");
  bool telemetry = OptionalBool(cmd, "telemetry");
  bool allEnvs = OptionalBool(cmd, "all-envs");
  bool printYaml = OptionalBool(cmd, "print-yaml");
  std::string settings = OptionalText(cmd, "settings");
  bool all = OptionalBool(cmd, "all");
  (void)overrides, (void)datastore, (void)telemetry, (void)allEnvs, (void)printYaml, (void)settings, (void)all;
  return Fail("not implemented yet");
}

}  // namespace cmd
