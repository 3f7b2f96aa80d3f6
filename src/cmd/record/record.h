// The release records around init, apply and delete: how many to keep, the scopes a
// selection applies with each one's own stream, and writing (or removing) their records
// after the specified runs, where a failure is a warning and never changes the exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/flags.h"
#include "release/scope.h"
#include "release/secret.h"
#include "strfmt/error.h"
#include "util/config/config.h"
#include "util/kubectl/query.h"

namespace cmd {

inline constexpr std::string_view kHistoryMaxFlag = "history-max";
inline constexpr std::string_view kHistoryMaxHelp =
    "how many release records of each scope to keep in the cluster (0 writes none; default: historyMax of the "
    "configuration, else 10)";
inline constexpr std::string_view kPruneHelp =
    "after applying, delete the objects the scope's last release record holds and the new render does not (and, "
    "with every environment selected, the environments no longer configured); Namespaces and CRDs are never "
    "deleted";

// --revision: 0 when it is not given, else a revision number from 1 up, in decimal digits
// alone ("03" is 3); a sign, blanks, an exponent, an empty text or a number past int64 is
// refused.
errors::Result<std::int64_t> ReadRevision(cli::Command& cmd);

// --history-max when given, else the configuration's historyMax, else the default.
errors::Result<int> ReadHistoryMax(cli::Command& cmd, const util::Config& config);

// The one scope a selection applies when it is a single scope, none when it is several (the
// listing then asks for every record). Known from the flags alone, so that the listing can
// be asked before the configuration settles.
std::optional<release::Scope> SingleScope(const Selection& selection);

// One scope of a run and the stream applied to it.
struct ScopedStream {
  release::Scope scope;
  std::string stream;
};
// The scopes a selection applies, each with its own stream, in the order the tool installs
// them: --settings NAME is one scope; --all-envs one scope per environment; with no
// component flag, every scope of the configuration.
errors::Result<std::vector<ScopedStream>> SelectionScopes(const Selection& selection, const tmpl::Home& home,
                                                          const util::Config& config);

// What a run needs to record its scopes: the listing asked early and how many to keep.
struct Recording {
  int keep = 0;  // 0: records are off and nothing was asked
  std::optional<util::QueryBatch::Ticket> listing;
};

// Writes one record per scope of a run that ran (error empty: it succeeded; else its error),
// then trims each scope to keep revisions. listing is the answer to the early listing. Each
// record that cannot be written is one warning line on standard error.
void WriteRecords(cli::Command& cmd, const std::vector<ScopedStream>& scopes, const util::Config& config,
                  const util::QueryOutput& listing, int keep, const std::string& description,
                  const std::string& error);

// What --prune deletes after an apply: per scope, the objects its last deployed record holds
// and its new stream does not, and with a selection of every environment, all objects of the
// environments recorded but no longer configured.
struct PruneItem {
  release::Scope scope;
  release::ObjectRef object;
  bool leftInPlace = false;  // a Namespace or CRD: named, never deleted
};
struct PrunePlan {
  std::vector<PruneItem> items;
  std::vector<release::Scope> removedScopes;  // environments gone from the configuration
};
// Fails, before anything changes, when the listing failed or a scope's last record cannot be
// read: pruning from an older record would delete what a newer one may still hold.
errors::Result<PrunePlan> PlanPruning(const std::vector<ScopedStream>& scopes, bool everyEnvironment,
                                      const std::vector<release::Scope>& configured, const util::QueryOutput& listing);
// "KIND NAMESPACE/NAME (scope)", or "KIND NAME (scope)" for a cluster-scoped object.
std::string PruneTarget(const PruneItem& item);
// Deletes the plan's objects one by one, each named on standard error as it goes (under a
// client dry run only named), then, outside a dry run, the records of the removed scopes.
errors::Status RunPruning(cli::Command& cmd, const PrunePlan& plan, const util::DryRun& dryRun,
                          const util::QueryOutput& listing);

// Removes the records of the scopes (every record when scopes is null) after a delete; a
// failure is one warning line.
void RemoveRecords(cli::Command& cmd, const std::vector<release::Scope>* scopes, const util::QueryOutput& listing);

}  // namespace cmd
