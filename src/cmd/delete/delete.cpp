#include "cmd/delete/delete.h"

#include <functional>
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
  auto config = LoadConfiguration(cmd);
  if (!config) return std::unexpected(config.error());
  cmd.Err() << "\nInvoking \"kubectl delete\" with YAML config...\n\n";
  cmd.Err().flush();

  Selection selection = flags->selection;
  // --all removes the components whatever --settings names.
  if (all) selection.settings.clear();
  auto selected = [&] { return SelectionYaml(selection, *config); };
  // Each stream is built just before its own deletion, so a later stream sees the
  // environment list as the components stream narrowed it.
  std::vector<std::function<errors::Result<std::string>()>> streams = {selected};
  if (all) {
    // The reverse of installation: components, then what init applied last, then first.
    streams = {selected, [&] { return tmpl::GetInitYaml({}, *config); },
               [&] { return tmpl::GetPreInitYaml(*config); }, [&] { return tmpl::GetVornInitYaml(*config); }};
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    auto stream = streams[i]();
    if (!stream) return std::unexpected(stream.error());
    // Told once the selection is known to be sound, before anything is deleted.
    if (i == 0) {
      if (auto warning = SelectionWarning(selection, "deleted"); !warning.empty())
        cmd.Err() << "Warning: " << warning << "\n" << std::flush;
    }
    if (auto st = util::kubectlExec("delete", *stream, flags->dryRun, flags->printYaml, true, flags->concurrency);
        !st)
      return errors::Errorf("unable to exec kubectl: %v", st.error());
  }
  return {};
}

}  // namespace cmd
