#include "cmd/delete/delete.h"

#include <functional>
#include <optional>
#include <ostream>

#include "cmd/config_path.h"
#include "cmd/flags.h"
#include "cmd/record/record.h"
#include "process/interrupt.h"
#include "release/kubectl/records.h"
#include "tmpl/tmpl.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"

namespace cmd {

errors::Status runDelete(cli::Command& cmd, const std::vector<std::string>&) {
  // Passed to kubectl as apply does: an operator who asks for a dry run of a deletion
  // must not lose the installation.
  auto flags = ReadComponentFlags(cmd, DryRunCheck::kByKubectl);
  if (!flags) return std::unexpected(flags.error());
  const bool all = OptionalBool(cmd, "all");
  const tmpl::Home home = FindHome(cmd);
  auto config = LoadConfiguration(cmd, home);
  if (!config) return std::unexpected(config.error());
  // The records of what is deleted go after it. Records turned off (historyMax 0) leave the
  // records alone, as they leave the cluster's Secrets alone everywhere else.
  util::QueryBatch asked;
  std::optional<util::QueryBatch::Ticket> records;
  if (flags->dryRun.mode == util::DryRunMode::kNone) {
    auto keep = ReadHistoryMax(cmd, *config);
    if (!keep) return std::unexpected(keep.error());
    std::optional<release::Scope> single = all ? std::nullopt : SingleScope(flags->selection);
    if (*keep > 0) records = asked.Ask(release::ListQuery(single ? &*single : nullptr));
  }
  cmd.Err() << "\nInvoking \"kubectl delete\" with YAML config...\n\n";
  cmd.Err().flush();

  Selection selection = flags->selection;
  // --all removes the components whatever --settings names.
  if (all) selection.settings.clear();
  // Beside --all, an environment's name narrows every stream to that environment, the init
  // streams too, as if the configuration held only it.
  std::optional<util::Config> narrowed;
  if (all && !selection.allEnvs && !selection.env.empty()) {
    auto oneEnvironment = tmpl::SelectEnvironment(*config, selection.env);
    if (!oneEnvironment) return std::unexpected(oneEnvironment.error());
    narrowed = std::move(*oneEnvironment);
  }
  const util::Config& data = narrowed ? *narrowed : *config;
  // Each stream is built just before its own deletion.
  auto selected = [&] { return SelectionYaml(selection, home, data); };
  std::vector<std::function<errors::Result<tmpl::Rendered>()>> streams = {selected};
  if (all) {
    // The reverse of installation: components, then what init applied last, then first.
    streams = {selected, [&] { return tmpl::RenderOperators(home, {}, data); },
               [&] { return tmpl::RenderOperatorsInit(home, data); }, [&] { return tmpl::RenderRuntimeInit(home, data); }};
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    auto stream = streams[i]();
    if (!stream) return std::unexpected(stream.error());
    // Told once the selection is known to be sound, before anything is deleted.
    if (i == 0) {
      if (auto warning = SelectionWarning(selection, "deleted"); !warning.empty())
        cmd.Err() << "Warning: " << warning << "\n" << std::flush;
    }
    if (auto st = util::kubectlExec("delete", stream->text, flags->dryRun, flags->printYaml, true, flags->concurrency);
        !st)
      return errors::Errorf("unable to exec kubectl: %v", st.error());
  }
  if (records && process::ReceivedSignal() == 0) {
    if (all && narrowed) {
      // --all beside one environment removes that environment's and the shared scopes' records.
      std::vector<release::Scope> scopes = {{release::ScopeKind::Init, {}}, {release::ScopeKind::Org, {}},
                                            {release::ScopeKind::Env, selection.env},
                                            {release::ScopeKind::Datastore, {}}, {release::ScopeKind::Telemetry, {}}};
      RemoveRecords(cmd, &scopes, asked.Answer(*records));
    } else if (all) {
      RemoveRecords(cmd, nullptr, asked.Answer(*records));
    } else {
      auto scoped = SelectionScopes(selection, home, data);
      std::vector<release::Scope> scopes;
      if (scoped)
        for (const ScopedStream& s : *scoped) scopes.push_back(s.scope);
      RemoveRecords(cmd, &scopes, asked.Answer(*records));
    }
  }
  return {};
}

}  // namespace cmd
