// Whole command lines on zelvanctl's command tree with every handler replaced by a test's own,
// for the tests of what handlers make of the flags as the parser set them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/root.h"

namespace cmd {

struct ReplacedRun {
  int status;
  std::string err;  // the front end's words on standard error
};
// Runs args on a fresh tree in which every command runs handler.
inline ReplacedRun RunWithHandler(const std::vector<std::string>& args, const cli::Handler& handler) {
  auto root = NewRootCommand();
  std::ostringstream out, err;
  root->SetOutput(&out, &err);
  for (auto& c : root->Commands()) c->SetHandler(handler);
  int status = cli::Execute(*root, args);
  return {status, err.str()};
}

}  // namespace cmd
