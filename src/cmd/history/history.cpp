#include "cmd/history/history.h"

#include <charconv>
#include <ostream>

#include "cmd/flags.h"
#include "cmd/record/record.h"
#include "cmd/template/mask_secrets.h"
#include "release/kubectl/records.h"
#include "release/rows.h"
#include "strfmt/strfmt.h"

namespace cmd {
namespace {

struct HistoryFlags {
  release::Scope scope;
  release::Format format = release::Format::Table;
  std::int64_t revision = 0;  // 0: the newest
  bool manifest = false;
  bool showSecrets = false;
};

errors::Result<HistoryFlags> readHistoryFlags(cli::Command& cmd) {
  HistoryFlags f;
  ReadVerbose(cmd);
  auto scope = ReadScopeSelection(cmd);
  if (!scope) return std::unexpected(scope.error());
  f.scope = *scope;
  auto format = release::ParseFormat(OptionalText(cmd, "output"));
  if (!format) return std::unexpected(format.error());
  f.format = *format;
  auto revision = ReadRevision(cmd);
  if (!revision) return std::unexpected(revision.error());
  f.revision = *revision;
  f.manifest = OptionalBool(cmd, "manifest");
  f.showSecrets = OptionalBool(cmd, "show-secrets");
  if (f.showSecrets && !f.manifest) return errors::Fail("--show-secrets needs --manifest");
  if (f.manifest && f.format != release::Format::Table) return errors::Fail("--manifest prints the stream; it takes no -o");
  return f;
}

errors::Status write(cli::Command& cmd, const std::string& text) {
  cmd.Out() << text;
  cmd.Out().flush();
  if (!cmd.Out()) return errors::Fail("unable to write to standard output");
  return {};
}

// The stored stream of one revision (the newest when revision is 0), masked unless asked.
errors::Status printManifest(cli::Command& cmd, const HistoryFlags& f, const std::vector<release::Listed>& listed) {
  const release::Listed* chosen = nullptr;
  for (const release::Listed* l : release::OfScope(listed, f.scope))
    if (f.revision ? l->revision == f.revision : (!chosen || l->revision > chosen->revision)) chosen = l;
  if (!chosen) {
    if (f.revision)
      return errors::Errorf("no release record of %s has revision %d", release::Describe(f.scope), f.revision);
    return errors::Errorf("no release record of %s", release::Describe(f.scope));
  }
  if (!chosen->record) return std::unexpected(chosen->record.error());
  const std::string& stream = chosen->record->stream;
  if (f.showSecrets) return write(cmd, stream);
  auto masked = MaskSecrets(stream);
  if (!masked) return errors::Errorf("unable to mask the secrets of %s: %v", chosen->secretName, masked.error());
  return write(cmd, *masked);
}

}  // namespace

errors::Result<release::Scope> ReadScopeSelection(cli::Command& cmd) {
  std::vector<release::Scope> chosen;
  std::vector<std::string> flags;
  auto pick = [&](release::ScopeKind kind, std::string name) {
    release::Scope scope{kind, std::move(name)};
    flags.push_back(release::SelectionFlags(scope));
    chosen.push_back(std::move(scope));
  };
  if (OptionalBool(cmd, "init")) pick(release::ScopeKind::Init, "");
  if (OptionalBool(cmd, "org")) pick(release::ScopeKind::Org, "");
  if (const cli::Flag* env = cmd.Flags().Lookup("env"); env && env->changed) pick(release::ScopeKind::Env, env->text);
  if (OptionalBool(cmd, "datastore")) pick(release::ScopeKind::Datastore, "");
  if (OptionalBool(cmd, "telemetry")) pick(release::ScopeKind::Telemetry, "");
  if (const cli::Flag* s = cmd.Flags().Lookup("settings"); s && s->changed)
    pick(release::ScopeKind::Settings, s->text);
  if (chosen.empty()) return errors::Errorf("choose a scope: %s", kHistorySelectionHelp);
  if (chosen.size() > 1) {
    std::string given;
    for (std::size_t i = 0; i < flags.size(); ++i) given += (i ? ", " : "") + flags[i];
    return errors::Errorf("choose one scope, not %s", given);
  }
  return chosen.front();
}

errors::Status runHistory(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = readHistoryFlags(cmd);
  if (!flags) return std::unexpected(flags.error());

  auto listed = release::ListRecords(&flags->scope);
  if (!listed) return std::unexpected(listed.error());

  if (flags->manifest) return printManifest(cmd, *flags, *listed);

  std::vector<release::HistoryRow> rows = release::HistoryRows(flags->scope, *listed);
  if (flags->revision)
    std::erase_if(rows, [&](const release::HistoryRow& r) { return r.revision != flags->revision; });
  if (rows.empty() && flags->format == release::Format::Table) {
    if (flags->revision)
      return errors::Errorf("no release record of %s has revision %d", release::Describe(flags->scope), flags->revision);
    return errors::Errorf("no release record of %s", release::Describe(flags->scope));
  }
  return write(cmd, release::FormatHistory(flags->scope, rows, flags->format));
}

}  // namespace cmd
