#include "util/kubectl/factory.h"

#include <iterator>
#include <utility>

namespace util {
namespace {

process::Command defaultFactory(std::string program, std::vector<std::string> args) {
  return process::Command(std::move(program), std::move(args));
}

ProcessFactory& currentFactory() {
  static ProcessFactory factory = defaultFactory;
  return factory;
}

ConnectionOptions& currentConnection() {
  static ConnectionOptions options;
  return options;
}

// kubectl's global flags for the connection options, in the form that keeps each value in
// one argument whatever it starts with.
std::vector<std::string> connectionArgs() {
  const ConnectionOptions& c = currentConnection();
  std::vector<std::string> args;
  if (!c.kubeconfig.empty()) args.push_back("--kubeconfig=" + c.kubeconfig);
  if (!c.context.empty()) args.push_back("--context=" + c.context);
  return args;
}

}  // namespace

ProcessFactory SetProcessFactory(ProcessFactory factory) {
  ProcessFactory previous = std::move(currentFactory());
  currentFactory() = factory ? std::move(factory) : ProcessFactory(defaultFactory);
  return previous;
}

process::Command newCommand(std::string program, std::vector<std::string> args) {
  std::vector<std::string> all = connectionArgs();
  all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return currentFactory()(std::move(program), std::move(all));
}

ConnectionOptions SetConnectionOptions(ConnectionOptions options) {
  return std::exchange(currentConnection(), std::move(options));
}

const ConnectionOptions& CurrentConnectionOptions() { return currentConnection(); }

}  // namespace util
