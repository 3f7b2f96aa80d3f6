#include "cmd/diff/diff.h"

#include <algorithm>
#include <ostream>
#include <set>

#include "cmd/apply/apply.h"
#include "cmd/config_path.h"
#include "cmd/flags.h"
#include "cmd/init/init.h"
#include "cmd/prerequisites.h"
#include "cmd/template/mask_secrets.h"
#include "strfmt/strfmt.h"
#include "tmpl/tmpl.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"
#include "util/kubectl/split.h"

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
  auto plan = PlanApply(cmd, "diffed", {.prune = OptionalBool(cmd, "prune")});
  if (!plan) return std::unexpected(plan.error());
  auto cleanUp = listCleanUp(cmd, *plan);
  if (!cleanUp) return std::unexpected(cleanUp.error());
  auto differs = diffStream(cmd, plan->stream, "", plan->flags.printYaml);
  if (!differs) return std::unexpected(differs.error());
  bool pruned = false;
  if (plan->prune) {
    std::string listing;
    for (const PruneItem& item : plan->prune->items)
      if (!item.leftInPlace) listing += strfmt::Sprintf("apply --prune would delete %s\n", PruneTarget(item));
    cmd.Out() << listing << std::flush;
    if (!cmd.Out()) return errors::Fail("unable to write the differences to standard output");
    pruned = !listing.empty();
  }
  return *cleanUp || *differs || pruned;
}

// kubectl's name of an object in its diffs: "apps.v1.Deployment.NAMESPACE.NAME".
std::string diffName(const util::StreamObject& o) {
  std::string group = o.apiVersion;
  std::replace(group.begin(), group.end(), '/', '.');
  std::string name = group + "." + o.kind + ".";
  if (!o.namespace_.empty()) name += o.namespace_ + ".";
  return name + o.name;
}

// A new object as a unified diff from nothing, its secret values masked as kubectl masks
// them in the diffs it shows.
errors::Result<std::string> newObjectDiff(const util::StreamObject& o) {
  auto masked = MaskSecrets(o.text);
  if (!masked) return errors::Errorf("unable to mask secrets of %s %s/%s: %v", o.kind, o.namespace_, o.name, masked.error());
  std::string lines;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < masked->size();) {
    std::size_t nl = masked->find('\n', pos);
    std::size_t end = nl == std::string::npos ? masked->size() : nl;
    lines += '+';
    lines.append(*masked, pos, end - pos);
    lines += '\n';
    ++count;
    pos = end + 1;
  }
  const std::string name = diffName(o);
  return strfmt::Sprintf("diff -u -N /dev/null NEW/%s\n--- /dev/null\n+++ NEW/%s\n@@ -0,0 +1,%d @@\n%s", name, name,
                         count, lines);
}

// The namespaces that objects are placed in and the cluster does not have: the server cannot
// compare anything there, so kubectl diff would fail on them.
std::set<std::string> missingNamespaces(util::QueryBatch& asked, const std::vector<util::StreamObject>& objects) {
  std::set<std::string> named;
  for (const auto& o : objects)
    if (!o.namespace_.empty()) named.insert(o.namespace_);
  std::vector<std::pair<std::string, util::QueryBatch::Ticket>> tickets;
  for (const std::string& ns : named) tickets.emplace_back(ns, asked.Ask(util::NamespaceQuery(ns)));
  std::set<std::string> missing;
  // Any other failure is left to kubectl diff, which reports it in its own words.
  for (auto& [ns, ticket] : tickets)
    if (asked.Answer(ticket).out.find("NotFound") != std::string::npos) missing.insert(ns);
  return missing;
}

// diffStream for a stream of init: its objects in a namespace the cluster does not have yet
// (on a fresh cluster, every namespaced one) are new, and shown as such after kubectl's diff
// of the others.
errors::Result<bool> diffInitStream(cli::Command& cmd, const std::string& stream,
                                    const std::vector<util::StreamObject>& objects,
                                    const std::set<std::string>& missing, std::string_view what, bool print) {
  std::vector<const util::StreamObject*> existing, fresh;
  for (const auto& o : objects) (missing.contains(o.namespace_) ? fresh : existing).push_back(&o);
  if (fresh.empty()) return diffStream(cmd, stream, what, print);

  cmd.Err() << strfmt::Sprintf("\nInvoking \"kubectl diff\" with %sYAML config...\n\n", what) << std::flush;
  if (print)
    if (auto st = util::PrintManifest(stream); !st) return errors::Errorf("unable to exec kubectl: %v", st.error());
  // The new objects are a difference whatever kubectl finds among the others.
  if (!existing.empty())
    if (auto found = util::KubectlDiff(util::JoinObjects(existing), /*print=*/false); !found)
      return errors::Errorf("unable to exec kubectl: %v", found.error());
  std::string shown;
  for (const util::StreamObject* o : fresh) {
    auto diff = newObjectDiff(*o);
    if (!diff) return std::unexpected(diff.error());
    shown += *diff;
  }
  cmd.Out() << shown << std::flush;
  if (!cmd.Out()) return errors::Fail("unable to write the differences to standard output");
  return true;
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
  auto preInitObjects = util::StreamObjects(*preInit);
  if (!preInitObjects) return errors::Errorf("unable to read the pre-init stream: %v", preInitObjects.error());
  auto finalObjects = util::StreamObjects(final->text);
  if (!finalObjects) return errors::Errorf("unable to read the final init stream: %v", finalObjects.error());
  std::vector<util::StreamObject> both = *preInitObjects;
  both.insert(both.end(), finalObjects->begin(), finalObjects->end());
  const std::set<std::string> missing = missingNamespaces(asked, both);

  auto preInitDiffers = diffInitStream(cmd, *preInit, *preInitObjects, missing, "pre-init ", flags->printYaml);
  if (!preInitDiffers) return std::unexpected(preInitDiffers.error());
  auto finalDiffers = diffInitStream(cmd, final->text, *finalObjects, missing, "final init ", flags->printYaml);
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
