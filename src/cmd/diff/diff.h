// The diff handler: what apply, or init, would change in the cluster, with nothing changed.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"

namespace cmd {

// The exit statuses of diff, as kubectl diff has them: 0 when nothing would change.
inline constexpr int kDiffFoundStatus = 1;
inline constexpr int kDiffFailedStatus = 2;

errors::Status runDiff(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace cmd
