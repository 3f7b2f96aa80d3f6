// The one place where kubectl children are created: a replaceable process factory, and the
// connection options that every child carries.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "process/process.h"

namespace util {

// Creates a not-yet-started child from a program name and its arguments.
using ProcessFactory = std::function<process::Command(std::string program, std::vector<std::string> args)>;

// Installs factory and returns the one it replaces; an empty factory restores the default,
// which looks the program up on the search path.
ProcessFactory SetProcessFactory(ProcessFactory factory);
// Creates a child through the current factory, the connection options first among its arguments.
process::Command newCommand(std::string program, std::vector<std::string> args);

// Which cluster every kubectl run talks to: a kubeconfig file and a context of it. An empty
// field leaves kubectl's own choice (KUBECONFIG, ~/.kube/config, the current context).
struct ConnectionOptions {
  std::string kubeconfig;
  std::string context;
};
// Installs the options that every child created from now on carries as kubectl's global flags
// ahead of its subcommand ("--kubeconfig=FILE", "--context=NAME"); returns the options replaced.
ConnectionOptions SetConnectionOptions(ConnectionOptions options);
const ConnectionOptions& CurrentConnectionOptions();

}  // namespace util
