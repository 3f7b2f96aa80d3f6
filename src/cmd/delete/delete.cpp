#include "cmd/delete/delete.h"

#include <functional>
#include <optional>
#include <ostream>

#include "cmd/config_path.h"
#include "cmd/flags.h"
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
  return {};
}

}  // namespace cmd
