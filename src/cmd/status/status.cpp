#include "cmd/status/status.h"

#include <algorithm>
#include <deque>
#include <ostream>

#include "cmd/complete/complete.h"
#include "cmd/flags.h"
#include "cmd/init/init.h"
#include "release/kubectl/records.h"
#include "release/rows.h"
#include "strfmt/strfmt.h"
#include "util/kubectl/split.h"
#include "util/log/logging.h"

namespace cmd {

namespace {

// The exit status when a scope's last run failed or its last record cannot be read, or with
// --drift, when its live objects differ from that record.
constexpr int kStatusFailed = 1;
// With --drift: a scope's drift could not be told, or the command failed. Either way the
// answer is incomplete, which must not pass for "nothing drifted", nor for a plain failure
// that the operator has seen before.
constexpr int kStatusUnknown = 2;

// What of a record is compared with the cluster: its stream, for init without the install
// job that init itself deletes. A stream that cannot be cut is compared whole, for kubectl to
// name what is wrong with it.
std::string comparedStream(const release::Record& record) {
  if (record.scope.kind != release::ScopeKind::Init) return record.stream;
  auto objects = util::StreamObjects(record.stream);
  if (!objects) return record.stream;
  std::vector<const util::StreamObject*> kept;
  for (const util::StreamObject& o : *objects)
    if (!(o.kind == "Job" && o.namespace_ == kInstallJobNamespace && o.name == kInstallJobName)) kept.push_back(&o);
  return util::JoinObjects(kept);
}

// Diffs every scope's last deployed record with the cluster and fills the rows' drift; true
// when a scope's drift could not be told.
bool diffRecords(std::vector<release::StatusRow>& rows, const std::vector<release::Listed>& listed) {
  std::deque<std::string> compared;  // a deque: streams points into it
  std::vector<const std::string*> streams;
  std::vector<release::StatusRow*> diffed;
  for (release::StatusRow& row : rows) {
    if (const release::Record* last = release::LastDeployed(row.scope, listed)) {
      streams.push_back(&compared.emplace_back(comparedStream(*last)));
      diffed.push_back(&row);
    }
  }
  std::vector<release::DriftAnswer> answers = release::DiffStreams(streams);
  bool unknown = false;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    release::StatusRow& row = *diffed[i];
    switch (answers[i].drift) {
      case release::Drift::None: row.drift = release::kInSync; break;
      case release::Drift::Found: row.drift = release::kDrifted; break;
      case release::Drift::Unknown:
        row.drift = release::kDriftUnknown;
        row.note = row.note.empty() ? answers[i].reason : row.note + "; " + answers[i].reason;
        unknown = true;
        break;
    }
  }
  return unknown;
}

errors::Status status(cli::Command& cmd, bool drift) {
  ReadVerbose(cmd);
  auto format = release::ParseFormat(OptionalText(cmd, "output"));
  if (!format) return std::unexpected(format.error());

  // The records are asked for while the configuration loads.
  util::QueryBatch batch;
  util::QueryBatch::Ticket records = batch.Ask(release::ListQuery(nullptr));

  // Only the scopes are read from the configuration: the cluster is not named, so no
  // kubectl run is made for it.
  const tmpl::Home home = FindHome(cmd);
  util::Loaded loaded = ReadConfiguration(cmd, home);
  for (const std::string& line : loaded.lines) zlog::Progress(line);
  if (!loaded.config) return std::unexpected(loaded.config.error());
  auto settings = SettingsNames(home);
  if (!settings) return errors::Errorf("unable to list the settings templates: %v", settings.error());
  std::vector<release::Scope> configured = release::ConfiguredScopes(*loaded.config, *settings);

  auto listed = release::ReadListing(batch.Answer(records));
  if (!listed) return std::unexpected(listed.error());

  std::vector<release::StatusRow> rows = release::StatusRows(configured, *listed);
  const bool unknown = drift && diffRecords(rows, *listed);
  cmd.Out() << release::FormatStatus(rows, *format, drift);
  cmd.Out().flush();
  if (!cmd.Out()) return errors::Fail("unable to write to standard output");
  if (unknown) return errors::ExitWith(kStatusUnknown);
  const bool drifted =
      std::any_of(rows.begin(), rows.end(), [](const release::StatusRow& r) { return r.drift == release::kDrifted; });
  if (release::AnyFailed(rows) || drifted) return errors::ExitWith(kStatusFailed);
  return {};
}

}  // namespace

errors::Status runStatus(cli::Command& cmd, const std::vector<std::string>&) {
  const bool drift = OptionalBool(cmd, "drift");
  errors::Status st = status(cmd, drift);
  if (drift && !st && st.error().exitStatus == 0) return errors::ExitWith(kStatusUnknown, st.error().message);
  return st;
}

}  // namespace cmd
