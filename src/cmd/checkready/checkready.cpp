#include "cmd/checkready/checkready.h"

#include <ostream>

#include "cmd/config_path.h"
#include "cmd/flags.h"
#include "util/config/load.h"
#include "util/kubectl/kubectl.h"

namespace cmd {

CheckReadyFlags ReadCheckReadyFlags(cli::Command& cmd) {
  CheckReadyFlags f;
  f.overrides = OverridesFile(cmd);
  f.verbose = ReadVerbose(cmd);
  return f;
}

Status runCheckReady(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadCheckReadyFlags(cmd);
  auto config = LoadConfiguration(cmd, KubectlContext);
  if (!config) return std::unexpected(config.error());
  flags.format = OptionalText(cmd, "format");
  if (auto st = util::KubectlCheckReady(config->Namespace, flags.format); !st)
    return Errorf("ready check failed: %v", st.error());
  // The JUnit-style report has been written already; it stands alone.
  if (flags.format != "junit") {
    cmd.Err() << "All containers are ready.\n";
    cmd.Err().flush();
  }
  return {};
}

}  // namespace cmd
