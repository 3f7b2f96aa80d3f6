// The encode handler: prints the deployment names derived from an organisation or environment.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {

struct EncodeFlags {
  bool verbose = false;
  std::string org;
  std::string env;
};
errors::Result<EncodeFlags> ReadEncodeFlags(cli::Command& cmd);
errors::Status runEncode(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace cmd
