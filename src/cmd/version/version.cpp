#include "cmd/version/version.h"

#include <ostream>

#include "cmd/version/build_info.h"

namespace cmd {

errors::Status RunVersion(cli::Command& cmd, const std::vector<std::string>&) {
  std::ostream& out = cmd.Out();
  out << "Version: " << build_info::kVersion << "\n"
      << "Commit: " << build_info::kCommit << "\n"
      << "Build ID: " << build_info::kBuildID << "\n"
      << "Build Time: " << build_info::kBuildTime << "\n"
      << "Compiler: " << build_info::kCompiler << "\n";
  out.flush();
  return {};
}

}  // namespace cmd
