#pragma once

namespace cmd {
// Runs the command line and returns the process's exit status.
int Execute(int argc, char** argv);
}  // namespace cmd
