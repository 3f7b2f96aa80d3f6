#include "cmd/delete/delete.h"

#include "cmd/flags.h"

namespace cmd {

Result<DeleteFlags> ReadDeleteFlags(cli::Command& cmd) {
  DeleteFlags f;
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
  f.printYaml = OptionalBool(cmd, "print-yaml");
  f.settings = OptionalText(cmd, "settings");
  f.all = OptionalBool(cmd, "all");
  // Passed to kubectl as apply does: an operator who asks for a dry run of a deletion
  // must not lose the installation.
  auto dryRun = RequiredText(cmd, "dry-run", kDryRunHelp);
  if (!dryRun) return std::unexpected(dryRun.error());
  f.dryRun = *dryRun;
  return f;
}

Status runDelete(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadDeleteFlags(cmd);
  if (!flags) return std::unexpected(flags.error());
  return Fail("not implemented yet");
}

}  // namespace cmd
