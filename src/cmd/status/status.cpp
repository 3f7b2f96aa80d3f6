#include "cmd/status/status.h"

#include <ostream>

#include "cmd/complete/complete.h"
#include "cmd/flags.h"
#include "release/kubectl/records.h"
#include "release/rows.h"
#include "strfmt/strfmt.h"
#include "util/log/logging.h"

namespace cmd {

// The exit status when a scope's last run failed or its last record cannot be read.
inline constexpr int kStatusFailed = 1;

errors::Status runStatus(cli::Command& cmd, const std::vector<std::string>&) {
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
  cmd.Out() << release::FormatStatus(rows, *format);
  cmd.Out().flush();
  if (!cmd.Out()) return errors::Fail("unable to write to standard output");
  if (release::AnyFailed(rows)) return errors::ExitWith(kStatusFailed);
  return {};
}

}  // namespace cmd
