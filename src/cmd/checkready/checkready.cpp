#include "cmd/checkready/checkready.h"

#include "cmd/flags.h"

namespace cmd {

CheckReadyFlags ReadCheckReadyFlags(cli::Command& cmd) {
  CheckReadyFlags f;
  f.overrides = OverridesFile(cmd);
  f.verbose = ReadVerbose(cmd);
  f.format = OptionalText(cmd, "format");
  return f;
}

Status runCheckReady(cli::Command& cmd, const std::vector<std::string>&) {
  auto flags = ReadCheckReadyFlags(cmd);
  (void)flags;
  return Fail("not implemented yet");
}

}  // namespace cmd
