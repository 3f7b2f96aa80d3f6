// The apply handler, and the plan that diff makes as apply does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cmd/flags.h"
#include "cmd/record/record.h"
#include "strfmt/error.h"
#include "util/config/config.h"
#include "util/kubectl/query.h"

namespace cmd {

errors::Status runApplyVorn(cli::Command& cmd, const std::vector<std::string>& args);

// A kind of resource that apply's clean-up removes when an older release's operators own it,
// in the order of the clean-up; plural names it in messages.
struct OlderReleaseKind {
  const char* kind;
  const char* plural;
};
inline constexpr OlderReleaseKind kOlderReleaseKinds[] = {{"gateway", "gateways"},
                                                          {"virtualservice", "virtualservice"}};
// The daemon set that apply patches so that the logger can be upgraded.
inline constexpr const char* kLoggerDaemonSet = "zelvan-logger-zelvan-telemetry";

// What apply sends, with everything that can fail checked before anything changes: the
// prerequisites, the flags, the configuration, the namespace and the rendered selection. A
// warning about flags the selection leaves out goes to standard error; done says what would
// have happened to them ("applied").
struct ApplyPlan {
  ComponentFlags flags;
  tmpl::Home home;
  util::Config config;
  std::string stream;
  // The questions asked while planning. The clean-up's listings (one per kind of
  // kOlderReleaseKinds, none under a client-side dry run) are still to be answered.
  util::QueryBatch asked;
  std::vector<util::QueryBatch::Ticket> olderReleaseListings;
  // The release records of the selection's scopes, asked with the other questions when the
  // run records (not a dry run, records on), still to be answered; and the scopes applied,
  // each with its own stream, for the records and for pruning.
  Recording recording;
  std::vector<ScopedStream> scopes;
  // With --prune: the listing's answer, read while planning, and what to delete.
  std::optional<util::QueryOutput> listed;
  std::optional<PrunePlan> prune;
};
// What the plan asks beyond apply's own questions.
struct PlanNeeds {
  bool records = false;  // the listing of the records, for a run that writes them
  bool prune = false;    // the listing too, and what --prune would delete, refused when unreadable
};
errors::Result<ApplyPlan> PlanApply(cli::Command& cmd, std::string_view done, PlanNeeds needs = {});

// The names of the resources of a kind in namespace_ that an older release's operators own,
// from the answer to the listing of that kind.
errors::Result<std::vector<std::string>> OlderReleaseNames(const OlderReleaseKind& kind, const std::string& namespace_,
                                                           const util::QueryOutput& listing);

}  // namespace cmd
