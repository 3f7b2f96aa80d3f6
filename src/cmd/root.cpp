#include "cmd/root.h"

#include "util/log/logging.h"

namespace cmd {
int Execute(int, char**) {
  zlog::Progress("Error: the command tree is not built yet");
  return 1;
}
}  // namespace cmd
