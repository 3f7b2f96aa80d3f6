// What the documentation generators need of the command tree: every visible command with its
// own flags apart from the global ones, read once from the tree that zelvanctl runs.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace gendocs {

struct FlagView {
  std::string name;
  std::string shorthand;  // empty when none
  bool takesValue = false;
  std::string valueName;  // "string", or the back-quoted word of the help text
  std::string usage;      // help text without the back-quotes
  std::string defValue;   // shown only for text flags with a non-empty default
};

struct CommandView {
  std::string name;
  std::string use;
  std::string shortText;
  std::string longText;
  std::vector<FlagView> flags;  // the command's own flags, sorted by name, hidden ones left out
};

struct TreeView {
  std::string program;
  std::string shortText;
  std::vector<FlagView> globalFlags;  // the root's persistent flags and the help flag
  std::vector<CommandView> commands;  // in ascending name order, `help` included
};

TreeView ReadTree(cli::Command& root);

}  // namespace gendocs
