#include "cmd/checkready/checkready.h"

#include "cmd/flags.h"

namespace cmd {

Status runCheckReady(cli::Command& cmd, const std::vector<std::string>&) {
  std::string overrides = OverridesFile(cmd);
  ReadVerbose(cmd);
  std::string format = OptionalText(cmd, "format");
  (void)overrides, (void)format;
  return Fail("not implemented yet");
}

}  // namespace cmd
