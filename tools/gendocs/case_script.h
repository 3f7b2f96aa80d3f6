// The walk over the command tree that the bash and zsh completion scripts share. Both switch
// on the command word; a command's arm first completes the value of a flag before the cursor
// by a switch on that word, then offers the command's flags (help offers the command words);
// the last arm does the same with the global flags when no command word stands on the line.
// A shell's writer spells each piece.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "command_view.h"

namespace gendocs {

// How a shell spells the switch on the word before the cursor that completes a flag's value.
// "%s" stands for the flag, "--name" or "--name|-n", in pattern, and for the value's words or
// the helper's argument in words and helper.
struct ValueSwitch {
  std::string_view begin;    // the line that opens the switch; a line "esac" closes it
  std::string_view pattern;  // what stands before an arm's body
  std::string_view files, words, helper, freeText;
};

// What one arm of the switch on the command word completes.
struct Arm {
  std::string values;  // the switch on the word before the cursor
  std::string words;   // the words offered otherwise, blank-separated
};

class CaseScriptWriter {
 public:
  virtual ~CaseScriptWriter() = default;
  // Everything before the first command's arm; alternatives is "a|b|c" of the command words.
  virtual void Head(std::ostream& out, const TreeView& tree, const std::string& alternatives) = 0;
  virtual void CommandArm(std::ostream& out, const CommandView& c, const Arm& arm) = 0;
  // The arm for a line without a command word, through the end of the script: the global
  // flags' arm, and commandWords to offer when the word under the cursor is no flag.
  virtual void TopArm(std::ostream& out, const TreeView& tree, const Arm& arm, const std::string& commandWords) = 0;
};

// The script: the head, an arm for each command in the tree's order, the top arm.
std::string CaseScript(const TreeView& tree, const ValueSwitch& values, CaseScriptWriter& writer);

}  // namespace gendocs
