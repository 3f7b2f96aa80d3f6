#include "case_script.h"

#include <sstream>

#include "strfmt/strfmt.h"

namespace gendocs {
namespace {

// The flags as a shell offers them: each long name, then its shorthand; hidden flags left out.
std::string flagWords(const std::vector<FlagView>& flags) {
  std::string words;
  for (const auto& f : flags) {
    if (f.hidden) continue;
    if (!words.empty()) words += ' ';
    words += "--" + f.name;
    if (!f.shorthand.empty()) words += " -" + f.shorthand;
  }
  return words;
}

// The switch with one arm per flag that takes a value.
std::string valueSwitch(const ValueSwitch& spelling, const std::vector<FlagView>& flags) {
  std::string out(spelling.begin);
  for (const auto& f : flags) {
    ValueCompletion v = CompletionOf(f);
    if (v.kind == ValueKind::None) continue;
    out += strfmt::Sprintf(spelling.pattern, f.shorthand.empty() ? "--" + f.name : "--" + f.name + "|-" + f.shorthand);
    switch (v.kind) {
      case ValueKind::Files: out += spelling.files; break;
      case ValueKind::Words: out += strfmt::Sprintf(spelling.words, v.words); break;
      case ValueKind::Helper: out += strfmt::Sprintf(spelling.helper, v.words); break;
      default: out += spelling.freeText;
    }
  }
  return out + "      esac\n";
}

}  // namespace

std::string CaseScript(const TreeView& tree, const ValueSwitch& values, CaseScriptWriter& writer) {
  const std::string commandWords = CommandWords(tree, " ");
  std::ostringstream out;
  writer.Head(out, tree, CommandWords(tree, "|"));
  // A command's own flags come first: a local flag shadows a global one of the same name.
  for (const auto& c : tree.commands) {
    std::string words = c.name == "help" ? commandWords : flagWords(OfferedFlags(c, tree));
    writer.CommandArm(out, c, {valueSwitch(values, ValueFlags(c, tree)), words});
  }
  writer.TopArm(out, tree, {valueSwitch(values, tree.globalFlags), flagWords(tree.globalFlags)}, commandWords);
  return out.str();
}

}  // namespace gendocs
