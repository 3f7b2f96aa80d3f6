// The history and status handlers' shared reading of the scope selection, and the history
// handler: a scope's release records, newest first, or one revision's stored stream.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "release/scope.h"
#include "strfmt/error.h"

namespace cmd {

inline constexpr std::string_view kHistorySelectionHelp =
    "one of --init, --org, --env NAME, --datastore, --telemetry, --settings NAME";

// The one scope that --init, --org, --env, --datastore, --telemetry or --settings selects;
// none or several is an error naming them.
errors::Result<release::Scope> ReadScopeSelection(cli::Command& cmd);

errors::Status runHistory(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace cmd
