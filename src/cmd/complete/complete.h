// The names that shell completion offers after --env and --settings, read from the
// configuration and the template directory; no cluster is asked.
//   zelvanctl __complete envs|settings -- WORDS...
// WORDS are the words typed after the program name; their -f, --set and --home choose the
// configuration and the templates as they would for the command they belong to. Names go to
// standard output, one a line, and a name that would not stay one line (a line break or
// another control character in it) is left out; a line that cannot be read yields no names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "strfmt/error.h"
#include "tmpl/tmpl.h"

namespace cmd {

inline constexpr std::string_view kCompleteCommand = "__complete";

// The completion helper's command for the tree under root; it is added to the tree only for a
// run that asks for it, so that no help text or document lists it.
std::unique_ptr<cli::Command> NewCompleteCommand();

// The --settings names that select exactly one template: each file's name without ".yaml"
// and, where that is enough to single it out, without the "zelvan-" of every shipped template.
// The templates are those of home.
errors::Result<std::vector<std::string>> SettingsNames(const tmpl::Home& home);

}  // namespace cmd
