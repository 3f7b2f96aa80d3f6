#include "cmd/diff/diff.h"

#include <ostream>

#include "cmd/apply/apply.h"
#include "cmd/config_path.h"
#include "cmd/flags.h"
#include "cmd/init/init.h"
#include "cmd/prerequisites.h"
#include "strfmt/strfmt.h"
#include "tmpl/tmpl.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"

namespace cmd {
namespace {

// Runs kubectl diff on one stream; true when it found differences.
errors::Result<bool> diffStream(cli::Command& cmd, const std::string& stream, std::string_view what, bool print) {
  cmd.Err() << strfmt::Sprintf("\nInvoking \"kubectl diff\" with %sYAML config...\n\n", what) << std::flush;
  auto differs = util::KubectlDiff(stream, print);
  if (!differs) return errors::Errorf("unable to exec kubectl: %v", differs.error());
  return differs;
}

// Names on standard output what apply's clean-up would delete or patch before it applies;
// true when there is anything. Only reads the cluster.
errors::Result<bool> listCleanUp(cli::Command& cmd, ApplyPlan& plan) {
  const std::string& namespace_ = plan.config.Namespace;
  std::string listing;
  for (std::size_t i = 0; i < plan.olderReleaseListings.size(); ++i) {
    const OlderReleaseKind& kind = kOlderReleaseKinds[i];
    auto names = OlderReleaseNames(kind, namespace_, plan.asked.Answer(plan.olderReleaseListings[i]));
    if (!names) return std::unexpected(names.error());
    for (const auto& name : *names)
      listing += strfmt::Sprintf("apply would delete %s %s/%s, which an older release owns\n", kind.kind,
                                 namespace_, name);
  }
  auto patch = util::ZelvanLoggerNeedsPatch(namespace_, kLoggerDaemonSet);
  if (!patch) return std::unexpected(patch.error());
  if (*patch)
    listing += strfmt::Sprintf("apply would patch DaemonSet %s/%s to remove the revision label from its selector\n",
                               namespace_, kLoggerDaemonSet);
  cmd.Out() << listing << std::flush;
  return !listing.empty();
}

// What apply with the same flags would change: its clean-up, then its manifest stream.
errors::Result<bool> diffApply(cli::Command& cmd) {
  auto plan = PlanApply(cmd, "diffed");
  if (!plan) return std::unexpected(plan.error());
  auto cleanUp = listCleanUp(cmd, *plan);
  if (!cleanUp) return std::unexpected(cleanUp.error());
  auto differs = diffStream(cmd, plan->stream, "", plan->flags.printYaml);
  if (!differs) return std::unexpected(differs.error());
  return *cleanUp || *differs;
}

// What init would change: both of its streams, each diffed alone as init applies each alone.
errors::Result<bool> diffInit(cli::Command& cmd) {
  auto flags = ReadInitFlags(cmd);
  if (!flags) return std::unexpected(flags.error());
  const tmpl::Home home = FindHome(cmd);
  auto config = LoadConfiguration(cmd, home);
  if (!config) return std::unexpected(config.error());
  util::QueryBatch asked;
  if (auto st = CheckPrerequisites(asked, AskPrerequisites(asked, /*operators=*/false)); !st)
    return std::unexpected(st.error());
  auto preInit = PreInitStream(home, *config);
  if (!preInit) return std::unexpected(preInit.error());
  auto final = tmpl::RenderOperators(home, {}, *config);
  if (!final) return std::unexpected(final.error());

  auto preInitDiffers = diffStream(cmd, *preInit, "pre-init ", flags->printYaml);
  if (!preInitDiffers) return std::unexpected(preInitDiffers.error());
  auto finalDiffers = diffStream(cmd, final->text, "final init ", flags->printYaml);
  if (!finalDiffers) return std::unexpected(finalDiffers.error());
  return *preInitDiffers || *finalDiffers;
}

}  // namespace

errors::Status runDiff(cli::Command& cmd, const std::vector<std::string>&) {
  auto differs = OptionalBool(cmd, "init") ? diffInit(cmd) : diffApply(cmd);
  if (!differs) return errors::ExitWith(kDiffFailedStatus, differs.error().message);
  if (*differs) return errors::ExitWith(kDiffFoundStatus);
  return {};
}

}  // namespace cmd
