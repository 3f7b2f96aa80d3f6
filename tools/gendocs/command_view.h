// What the documentation generators need of the command tree: every visible command with its
// own flags apart from the global ones, read once from the tree that zelvanctl runs.
#pragma once

#include <string>
#include <string_view>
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
  bool hidden = false;    // accepted and completed after, never listed
};

struct CommandView {
  std::string name;
  std::string use;
  std::string shortText;
  std::string longText;
  std::vector<FlagView> flags;  // the command's own flags, sorted by name, hidden ones marked
};

struct TreeView {
  std::string program;
  std::string shortText;
  std::vector<FlagView> globalFlags;  // the root's persistent flags and the help flag
  std::vector<CommandView> commands;  // in ascending name order, `help` included
};

TreeView ReadTree(cli::Command& root);

// How a shell completes the value of a flag.
enum class ValueKind {
  None,    // a switch: no value
  Free,    // free text: nothing to offer
  Files,   // file names
  Words,   // a fixed list (`words`)
  Helper,  // the lines that `PROGRAM __complete <words>` prints, read from the configuration
};
struct ValueCompletion {
  ValueKind kind = ValueKind::None;
  std::string words;  // blank-separated words, or the helper's argument
};
ValueCompletion CompletionOf(const FlagView& f);

// The command words in the tree's order, joined by separator.
std::string CommandWords(const TreeView& tree, std::string_view separator);
// Whether a flag of the command's own takes the place of the global flag of that name.
bool Shadowed(const FlagView& global, const CommandView& c);

// The flags of a command that a shell offers after it: its own visible flags, then the global
// flags that no flag of its own shadows (a switch of its own hides a global text flag).
std::vector<FlagView> OfferedFlags(const CommandView& c, const TreeView& tree);
// The flags whose values a shell completes after a command: its own (hidden ones included),
// then the unshadowed global ones.
std::vector<FlagView> ValueFlags(const CommandView& c, const TreeView& tree);

}  // namespace gendocs
