#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {
// Runs the command line and returns the process's exit status.
int Execute(int argc, char** argv);

// The whole command tree with every flag declared; nothing else happens until it runs.
std::unique_ptr<cli::Command> NewRootCommand();
}  // namespace cmd
