#include "cmd/encode/encode.h"

#include <array>
#include <ostream>

#include "cmd/flags.h"
#include "tmpl/encoded_names.h"

namespace cmd {
namespace {

constexpr std::array<std::string_view, 3> orgScopeComponents = {"zelvan-connect-agent", "zelvan-mart",
                                                                 "zelvan-watcher"};
constexpr std::array<std::string_view, 3> envScopeComponents = {"zelvan-runtime", "zelvan-synchronizer",
                                                                "zelvan-udca"};

}  // namespace

errors::Result<EncodeFlags> ReadEncodeFlags(cli::Command& cmd) {
  EncodeFlags f;
  f.verbose = ReadVerbose(cmd);
  auto org = RequiredText(cmd, "org", kOrgHelp);
  if (!org) return std::unexpected(org.error());
  f.org = *org;
  auto env = RequiredText(cmd, "env", kEnvHelp);
  if (!env) return std::unexpected(env.error());
  f.env = *env;
  return f;
}

errors::Status runEncode(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadEncodeFlags(cmd);
  if (!flags) return std::unexpected(flags.error());
  const std::string* org = &flags->org;
  const std::string* env = &flags->env;

  if (!env->empty() && org->empty()) return errors::Fail("please provide an org name using --org option");
  std::ostream& err = cmd.Err();
  if (!org->empty() && !env->empty()) {
    std::string name = tmpl::EnvScopeEncodedName(*org, *env);
    for (auto c : envScopeComponents) err << "  " << c << "-" << name << "\n";
  } else if (!org->empty()) {
    err << "List of ZelvanDeployments are:\n";
    std::string name = tmpl::OrgScopeEncodedName(*org);
    for (auto c : orgScopeComponents) err << "  " << c << "-" << name << "\n";
  }
  err.flush();
  return {};
}

}  // namespace cmd
