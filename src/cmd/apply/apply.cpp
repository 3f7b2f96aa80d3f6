#include "cmd/apply/apply.h"

#include "cmd/flags.h"

namespace cmd {

Result<InitFlags> ReadInitFlags(cli::Command& cmd) {
  InitFlags f;
  f.overrides = OverridesFile(cmd);
  auto dryRun = RequiredText(cmd, "dry-run", kDryRunHelp);
  if (!dryRun) return std::unexpected(dryRun.error());
  f.dryRun = *dryRun;
  f.printYaml = OptionalBool(cmd, "print-yaml");
  f.verbose = ReadVerbose(cmd);
  return f;
}

Status runInit(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadInitFlags(cmd);
  if (!flags) return std::unexpected(flags.error());
  return Fail("not implemented yet");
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
  f.dryRun = *dryRun;
  f.printYaml = OptionalBool(cmd, "print-yaml");
  f.settings = OptionalText(cmd, "settings");
  return f;
}

Status runApplyVorn(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadApplyFlags(cmd);
  if (!flags) return std::unexpected(flags.error());
  return Fail("not implemented yet");
}

}  // namespace cmd
