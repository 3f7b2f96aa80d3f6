#include "cmd/apply/apply.h"

#include "cmd/flags.h"

namespace cmd {

Status runInit(cli::Command& cmd, const std::vector<std::string>&) {
  std::string overrides = OverridesFile(cmd);
  auto dryRun = RequiredText(cmd, "dry-run", kDryRunHelp);
  if (!dryRun) return std::unexpected(dryRun.error());
  bool printYaml = OptionalBool(cmd, "print-yaml");
  ReadVerbose(cmd);
  (void)overrides;
  (void)printYaml;
  return Fail("not implemented yet");
}

Status runApplyVorn(cli::Command& cmd, const std::vector<std::string>&) {
  std::string overrides = OverridesFile(cmd);
  ReadVerbose(cmd);
  auto org = RequiredBool(cmd, "org", kOrgHelp);
  if (!org) return std::unexpected(org.error());
  auto env = RequiredText(cmd, "env", kEnvHelp);
  if (!env) return std::unexpected(env.error());
  bool datastore = OptionalBool(cmd, "datastore");
  bool telemetry = OptionalBool(cmd, "telemetry");
  bool allEnvs = OptionalBool(cmd, "all-envs");
  auto dryRun = RequiredText(cmd, "dry-run", kDryRunHelp);
  if (!dryRun) return std::unexpected(dryRun.error());
  bool printYaml = OptionalBool(cmd, "print-yaml");
  std::string settings = OptionalText(cmd, "settings");
  (void)overrides, (void)datastore, (void)telemetry, (void)allEnvs, (void)printYaml, (void)settings;
  return Fail("not implemented yet");
}

}  // namespace cmd
