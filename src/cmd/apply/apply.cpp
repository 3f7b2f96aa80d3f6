#include "cmd/apply/apply.h"

#include <optional>
#include <ostream>

#include "cmd/config_path.h"
#include "cmd/flags.h"
#include "cmd/prerequisites.h"
#include "cmd/complete/complete.h"
#include "process/interrupt.h"
#include "release/kubectl/records.h"
#include "strfmt/strfmt.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"
#include "util/log/logging.h"

namespace cmd {
namespace {

void toStderr(cli::Command& cmd, std::string_view text) {
  cmd.Err() << text;
  cmd.Err().flush();
}

// Removes the resources of a kind that operators of an older release own.
errors::Status removeOlderResources(const OlderReleaseKind& kind, const std::string& namespace_,
                                    const util::QueryOutput& listing, const util::DryRun& dryRun) {
  auto names = OlderReleaseNames(kind, namespace_, listing);
  if (!names) return std::unexpected(names.error());
  for (const auto& name : *names)
    if (auto st = util::KubectlDeleteResource(kind.kind, namespace_, name, dryRun); !st)
      return errors::Errorf("unable to delete %s %s.%s: %v", kind.kind, namespace_, name, st.error());
  return {};
}

}  // namespace

errors::Result<std::vector<std::string>> OlderReleaseNames(const OlderReleaseKind& kind, const std::string& namespace_,
                                                           const util::QueryOutput& listing) {
  auto names = util::OwnedResourceNames(kind.kind, listing);
  if (!names) return errors::Errorf("unable to retrieve %s in %s namespace: %v", kind.plural, namespace_, names.error());
  return names;
}

errors::Result<ApplyPlan> PlanApply(cli::Command& cmd, std::string_view done, PlanNeeds needs) {
  // Every read-only question is asked as early as its inputs allow, while each answer is
  // judged, kubectl's words echoed and each failure reported in this order: prerequisites,
  // flags, configuration, namespace, rendering.
  ApplyPlan plan;
  const PrerequisiteTickets prerequisites = AskPrerequisites(plan.asked, /*operators=*/true);
  // The mode is checked here rather than left to kubectl, which would only see it after the
  // clean-up.
  auto flags = ReadComponentFlags(cmd, DryRunCheck::kOnRead);
  // The configuration loads while the prerequisites are being answered; its lines are
  // written at their turn, below.
  std::optional<util::Loaded> loaded;
  std::optional<util::QueryBatch::Ticket> namespaceState;
  errors::Result<int> historyMax = 0;
  if (flags) {
    plan.home = FindHome(cmd);
    loaded = ReadConfiguration(cmd, plan.home);
    if (loaded->config) {
      const std::string& namespace_ = loaded->config->Namespace;
      namespaceState = plan.asked.Ask(util::NamespaceQuery(namespace_));
      if (!flags->dryRun.client())
        for (const auto& kind : kOlderReleaseKinds)
          plan.olderReleaseListings.push_back(plan.asked.Ask(util::ResourceNamesQuery(kind.kind, namespace_)));
      // A dry run records nothing, so it asks for no records either, unless it prunes.
      if (needs.records && flags->dryRun.mode == util::DryRunMode::kNone) {
        historyMax = ReadHistoryMax(cmd, *loaded->config);
        if (historyMax && *historyMax > 0) plan.recording.keep = *historyMax;
      }
      if (plan.recording.keep > 0 || needs.prune) {
        std::optional<release::Scope> single = SingleScope(flags->selection);
        plan.recording.listing = plan.asked.Ask(release::ListQuery(single ? &*single : nullptr));
      }
    }
  }

  // Before any flag or file: without the prerequisites nothing else is worth reporting.
  if (auto st = CheckPrerequisites(plan.asked, prerequisites); !st) return std::unexpected(st.error());
  if (!flags) return std::unexpected(flags.error());
  auto config = SettleConfiguration(cmd, std::move(*loaded));
  if (!config) return std::unexpected(config.error());
  if (!historyMax) return std::unexpected(historyMax.error());
  if (auto st = util::CheckNamespace(plan.asked.Answer(*namespaceState)); !st)
    return errors::Errorf("namespace not ready: %v", st.error());

  auto stream = SelectionYaml(flags->selection, plan.home, *config);
  if (!stream) return std::unexpected(stream.error());
  if (plan.recording.listing) {
    auto scopes = SelectionScopes(flags->selection, plan.home, *config);
    if (!scopes) return std::unexpected(scopes.error());
    plan.scopes = std::move(*scopes);
  }
  if (needs.prune) {
    const Selection& s = flags->selection;
    const bool everyEnvironment =
        s.settings.empty() && (s.allEnvs || (!s.org && s.env.empty() && !s.datastore && !s.telemetry));
    auto settings = SettingsNames(plan.home);
    if (!settings) return errors::Errorf("unable to list the settings templates: %v", settings.error());
    plan.listed = plan.asked.Answer(*plan.recording.listing);
    auto prune = PlanPruning(plan.scopes, everyEnvironment, release::ConfiguredScopes(*config, *settings), *plan.listed);
    if (!prune) return std::unexpected(prune.error());
    plan.prune = std::move(*prune);
  }
  if (auto warning = SelectionWarning(flags->selection, done); !warning.empty())
    toStderr(cmd, strfmt::Sprintf("Warning: %s\n", warning));
  plan.flags = std::move(*flags);
  plan.config = std::move(*config);
  plan.stream = std::move(stream->text);
  return plan;
}

namespace {

// The clean-up, the patch and the apply, once the plan stands.
errors::Status applyPlan(cli::Command& cmd, ApplyPlan* plan) {
  const ComponentFlags& flags = plan->flags;
  const std::string& namespace_ = plan->config.Namespace;
  // What --print-yaml shows is written, or fails to be, before the first change.
  if (flags.printYaml)
    if (auto st = util::PrintManifest(plan->stream); !st) return errors::Errorf("unable to exec kubectl: %v", st.error());

  // kubectl starts up for the apply while the clean-up and the patch run; it receives the
  // stream, and can act, only after them.
  std::optional<util::StreamAhead> applyAhead;
  if (!flags.dryRun.client() && flags.concurrency == 1) applyAhead.emplace("apply", flags.dryRun, true);
  if (!flags.dryRun.client()) {
    zlog::Progress("cleansing older ZD's (v1alpha1) istio resources...");
    for (std::size_t i = 0; i < std::size(kOlderReleaseKinds); ++i) {
      util::QueryOutput listing = plan->asked.Answer(plan->olderReleaseListings[i]);
      if (auto st = removeOlderResources(kOlderReleaseKinds[i], namespace_, listing, flags.dryRun); !st) return st;
    }
    zlog::Progress("patching logger to enable upgrade...");
    // A missing daemon set is the normal case on a fresh installation.
    (void)util::PatchZelvanLogger(namespace_, kLoggerDaemonSet, flags.dryRun);
  }

  toStderr(cmd, "\nInvoking \"kubectl apply\" with YAML config...\n\n");
  if (auto st = util::kubectlExec("apply", plan->stream, flags.dryRun, /*print=*/false, true, flags.concurrency,
                                  applyAhead ? &*applyAhead : nullptr);
      !st)
    return errors::Errorf("unable to exec kubectl: %v", st.error());
  return {};
}

}  // namespace

errors::Status runApplyVorn(cli::Command& cmd, const std::vector<std::string>&) {
  // Everything that can fail without the cluster is checked before the clean-up changes it.
  auto plan = PlanApply(cmd, "applied", {.records = true, .prune = OptionalBool(cmd, "prune")});
  if (!plan) return std::unexpected(plan.error());
  errors::Status st = applyPlan(cmd, &*plan);
  // Nothing is pruned after a failure.
  if (st && plan->prune) st = RunPruning(cmd, *plan->prune, plan->flags.dryRun, *plan->listed);
  // Recorded after the specified runs, whatever became of them; after a forwarded signal no
  // kubectl starts, so there is nothing to record with.
  if (plan->recording.keep > 0 && process::ReceivedSignal() == 0)
    WriteRecords(cmd, plan->scopes, plan->config,
                 plan->listed ? *plan->listed : plan->asked.Answer(*plan->recording.listing), plan->recording.keep,
                 "apply", st ? std::string() : st.error().message);
  return st;
}

}  // namespace cmd
