#include "util/kubectl/kubectl.h"

namespace util {
namespace {

process::Command defaultFactory(std::string program, std::vector<std::string> args) {
  return process::Command(std::move(program), std::move(args));
}

ProcessFactory& currentFactory() {
  static ProcessFactory factory = defaultFactory;
  return factory;
}

}  // namespace

ProcessFactory SetProcessFactory(ProcessFactory factory) {
  ProcessFactory previous = std::move(currentFactory());
  currentFactory() = factory ? std::move(factory) : ProcessFactory(defaultFactory);
  return previous;
}

process::Command newCommand(std::string program, std::vector<std::string> args) {
  return currentFactory()(std::move(program), std::move(args));
}

}  // namespace util
