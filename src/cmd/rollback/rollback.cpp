#include "cmd/rollback/rollback.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <ostream>

#include "cmd/flags.h"
#include "cmd/history/history.h"
#include "cmd/prerequisites.h"
#include "cmd/record/record.h"
#include "process/interrupt.h"
#include "release/kubectl/records.h"
#include "release/plan.h"
#include "release/prune.h"
#include "strfmt/strfmt.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"

namespace cmd {
namespace {

// The record to go back to: revision, or (0) the newest before the current one. A record
// that cannot be read is refused, named.
errors::Result<release::Record> target(const std::vector<release::Listed>& listed, const release::Scope& scope,
                                       std::int64_t revision, std::int64_t current) {
  const release::Listed* chosen = nullptr;
  for (const release::Listed* l : release::OfScope(listed, scope)) {
    if (revision ? l->revision == revision : (l->revision < current && (!chosen || l->revision > chosen->revision)))
      chosen = l;
  }
  if (!chosen) {
    if (revision)
      return errors::Errorf("no release record of %s has revision %d", release::Describe(scope), revision);
    return errors::Errorf("no release record of %s before revision %d", release::Describe(scope), current);
  }
  if (!chosen->record) return std::unexpected(chosen->record.error());
  return *chosen->record;
}

}  // namespace

errors::Status runRollback(cli::Command& cmd, const std::vector<std::string>&) {
  ReadVerbose(cmd);
  auto scope = ReadScopeSelection(cmd);
  if (!scope) return std::unexpected(scope.error());
  auto revision = ReadRevision(cmd);
  if (!revision) return std::unexpected(revision.error());
  auto dryRun = ReadDryRun(cmd, DryRunCheck::kOnRead);
  if (!dryRun) return std::unexpected(dryRun.error());
  auto concurrency = ReadConcurrency(cmd);
  if (!concurrency) return std::unexpected(concurrency.error());
  const bool printYaml = OptionalBool(cmd, "print-yaml");

  // A rollback sends what init or apply sent, so it refuses what they refuse, before any
  // change: init's prerequisites (none under a client dry run), or apply's and a namespace
  // that is there and not being deleted.
  const bool init = scope->kind == release::ScopeKind::Init;
  util::QueryBatch asked;
  std::optional<PrerequisiteTickets> prerequisites;
  if (!init || !dryRun->client()) prerequisites = AskPrerequisites(asked, /*operators=*/!init);
  const util::QueryBatch::Ticket records = asked.Ask(release::ListQuery(&*scope));
  const tmpl::Home home = FindHome(cmd);
  util::Loaded loaded = ReadConfiguration(cmd, home);
  std::optional<util::QueryBatch::Ticket> namespaceState;
  if (!init && loaded.config) namespaceState = asked.Ask(util::NamespaceQuery(loaded.config->Namespace));
  if (prerequisites)
    if (auto st = CheckPrerequisites(asked, *prerequisites); !st) return st;
  auto config = SettleConfiguration(cmd, std::move(loaded));
  if (!config) return std::unexpected(config.error());
  int keep = 0;
  if (dryRun->mode == util::DryRunMode::kNone) {
    auto historyMax = ReadHistoryMax(cmd, *config);
    if (!historyMax) return std::unexpected(historyMax.error());
    keep = *historyMax;
  }
  if (namespaceState)
    if (auto st = util::CheckNamespace(asked.Answer(*namespaceState)); !st)
      return errors::Errorf("namespace not ready: %v", st.error());
  const util::QueryOutput answer = asked.Answer(records);
  auto listed = release::ReadListing(answer);
  if (!listed) return std::unexpected(listed.error());

  // Both ends must be readable: what the current revision holds decides what is pruned.
  auto current = release::LastRecord(*listed, *scope);
  if (!current) return errors::Errorf("unable to roll back %s: %v", release::Describe(*scope), current.error());
  if (!*current) return errors::Errorf("no release record of %s", release::Describe(*scope));
  auto back = target(*listed, *scope, *revision, (*current)->revision);
  if (!back) return errors::Errorf("unable to roll back %s: %v", release::Describe(*scope), back.error());
  auto objects = release::ObjectsOf(back->stream);
  if (!objects) return errors::Errorf("unable to roll back %s: %v", release::Describe(*scope), objects.error());
  PrunePlan prune;
  for (const release::ObjectRef& o : release::PlanPrune((*current)->objects, *objects).remove)
    prune.items.push_back({*scope, o, false});
  for (const release::ObjectRef& o : release::PlanPrune((*current)->objects, *objects).leftInPlace)
    prune.items.push_back({*scope, o, true});

  cmd.Err() << strfmt::Sprintf("\nRolling %s back to revision %d: invoking \"kubectl apply\"...\n\n",
                               release::Describe(*scope), back->revision)
            << std::flush;
  errors::Status st = util::kubectlExec("apply", back->stream, *dryRun, printYaml, true, *concurrency);
  if (!st) st = errors::Errorf("unable to exec kubectl: %v", st.error());
  if (st) st = RunPruning(cmd, prune, *dryRun, answer);
  if (keep > 0 && process::ReceivedSignal() == 0)
    WriteRecords(cmd, {{*scope, back->stream}}, *config, answer, keep,
                 strfmt::Sprintf("rollback to %d", back->revision), st ? std::string() : st.error().message);
  return st;
}

}  // namespace cmd
