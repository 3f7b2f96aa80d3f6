// Any argument list must end with a message and an exit status. The input is split at NUL
// bytes into words, so empty words, huge words, stray bytes and long flag lists all occur.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size) args.push_back(word);

  auto root = cmd::NewRootCommand();
  // Handlers would touch files and the cluster; the parser is what is under test.
  for (auto& c : root->Commands())
    if (c->Name() != "encode" && c->Name() != "version")
      c->SetHandler([](cli::Command&, const std::vector<std::string>&) -> errors::Status { return {}; });
  std::ostringstream out, err;
  root->SetOutput(&out, &err);
  int status = cli::Execute(*root, args);
  if (status != 0 && status != 1) __builtin_trap();
  if (status == 1 && err.str().rfind("Error: ", 0) != 0) __builtin_trap();
  return 0;
}
