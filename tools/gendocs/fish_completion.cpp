#include <sstream>

#include "shell_completion.h"

namespace gendocs {
namespace {

// Text inside fish's single quotes.
std::string fishQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// One `complete` line for a flag under condition; hidden flags only complete their value.
void flagLine(std::ostringstream& out, const std::string& program, const FlagView& f, const std::string& condition) {
  ValueCompletion v = CompletionOf(f);
  if (f.hidden) {
    if (v.kind != ValueKind::Words) return;
    out << "complete -c " << program << " -n " << fishQuoted(condition + "; and __" + program + "_after --" + f.name)
        << " -a " << fishQuoted(v.words) << "\n";
    return;
  }
  out << "complete -c " << program;
  if (!condition.empty()) out << " -n " << fishQuoted(condition);
  out << " -l " << f.name;
  if (!f.shorthand.empty()) out << " -s " << f.shorthand;
  switch (v.kind) {
    case ValueKind::None: break;
    case ValueKind::Files: out << " -r -F"; break;
    case ValueKind::Words: out << " -x -a " << fishQuoted(v.words); break;
    case ValueKind::Helper: out << " -x -a " << fishQuoted("(__" + program + "_names " + v.words + ")"); break;
    case ValueKind::Free: out << " -x"; break;
  }
  out << " -d " << fishQuoted(f.usage) << "\n";
}

}  // namespace

std::string FishCompletion(const TreeView& tree) {
  const std::string& p = tree.program;
  const std::string commandWords = CommandWords(tree, " ");
  std::ostringstream out;
  out << "# fish completion for " << p << "; generated from its command tree.\n"
      << "# The command word of the line, if any.\n"
      << "function __" << p << "_command\n"
      << "    for w in (commandline -opc)[2..-1]\n"
      << "        switch $w\n"
      << "            case " << commandWords << "\n"
      << "                echo $w\n"
      << "                return 0\n"
      << "        end\n"
      << "    end\n"
      << "    return 1\n"
      << "end\n"
      << "# True when the command word is one of the arguments.\n"
      << "function __" << p << "_in\n"
      << "    set -l cmd (__" << p << "_command); or return 1\n"
      << "    contains -- $cmd $argv\n"
      << "end\n"
      << "# True when the word before the cursor is one of the arguments.\n"
      << "function __" << p << "_after\n"
      << "    set -l w (commandline -opc)\n"
      << "    contains -- $w[-1] $argv\n"
      << "end\n"
      << "# Names read from the configuration; the words typed so far carry -f and --set.\n"
      << "function __" << p << "_names\n"
      << "    set -l w (commandline -opc)\n"
      << "    $w[1] __complete $argv[1] -- $w[2..-1] 2>/dev/null\n"
      << "end\n"
      << "complete -c " << p << " -f\n";
  for (const auto& c : tree.commands)
    out << "complete -c " << p << " -n " << fishQuoted("not __" + p + "_command") << " -a " << c.name << " -d "
        << fishQuoted(c.shortText) << "\n";
  out << "complete -c " << p << " -n " << fishQuoted("__" + p + "_in help") << " -a " << fishQuoted(commandWords)
      << "\n";
  // A global flag stands wherever no command's own flag of that name replaces it.
  for (const auto& g : tree.globalFlags) {
    std::string shadowing;
    for (const auto& c : tree.commands)
      if (Shadowed(g, c)) shadowing += " " + c.name;
    flagLine(out, p, g, shadowing.empty() ? "" : "not __" + p + "_in" + shadowing);
  }
  for (const auto& c : tree.commands)
    for (const auto& f : c.flags) flagLine(out, p, f, "__" + p + "_in " + c.name);
  return out.str();
}

}  // namespace gendocs
