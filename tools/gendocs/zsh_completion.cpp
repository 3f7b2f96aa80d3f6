#include <sstream>

#include "shell_completion.h"

namespace gendocs {
namespace {

// Text inside single quotes.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string flagWords(const std::vector<FlagView>& flags) {
  std::string words;
  for (const auto& f : flags) {
    words += " --" + f.name;
    if (!f.shorthand.empty()) words += " -" + f.shorthand;
  }
  return words;
}

void valueArms(std::ostringstream& out, const std::vector<FlagView>& flags) {
  for (const auto& f : flags) {
    ValueCompletion v = CompletionOf(f);
    if (v.kind == ValueKind::None) continue;
    out << "        (--" << f.name;
    if (!f.shorthand.empty()) out << "|-" << f.shorthand;
    out << ") ";
    switch (v.kind) {
      case ValueKind::Files: out << "_files; return ;;\n"; break;
      case ValueKind::Words: out << "compadd -- " << v.words << "; return ;;\n"; break;
      case ValueKind::Helper:
        // The words before the value carry -f and --set, which choose the configuration.
        out << "names=(${(f)\"$(${words[1]} __complete " << v.words
            << " -- \"${(@)words[2,CURRENT-1]}\" 2>/dev/null)\"}); compadd -a names; return ;;\n";
        break;
      default: out << "return 1 ;;\n";
    }
  }
}

}  // namespace

std::string ZshCompletion(const TreeView& tree) {
  const std::string fn = "_" + tree.program;
  std::string commandWords, alternatives;
  for (const auto& c : tree.commands) {
    commandWords += " " + c.name;
    alternatives += (alternatives.empty() ? "" : "|") + c.name;
  }
  std::ostringstream out;
  out << "#compdef " << tree.program << "\n"
      << "# zsh completion for " << tree.program << "; generated from its command tree.\n"
      << fn << "() {\n"
      << "  local cur=${words[CURRENT]} prev=${words[CURRENT-1]} cmd=\"\" i\n"
      << "  local -a names commands\n"
      << "  for ((i = 2; i < CURRENT; i++)); do\n"
      << "    case ${words[i]} in\n"
      << "      (" << alternatives << ") cmd=${words[i]}; break ;;\n"
      << "    esac\n"
      << "  done\n"
      << "  case $cmd in\n";
  for (const auto& c : tree.commands) {
    out << "    (" << c.name << ")\n";
    if (c.name == "help") {
      out << "      compadd --" << commandWords << " ;;\n";
      continue;
    }
    out << "      case $prev in\n";
    valueArms(out, ValueFlags(c, tree));
    out << "      esac\n"
        << "      compadd --" << flagWords(OfferedFlags(c, tree)) << " ;;\n";
  }
  out << "    (*)\n"
      << "      case $prev in\n";
  valueArms(out, tree.globalFlags);
  out << "      esac\n"
      << "      if [[ $cur == -* ]]; then\n"
      << "        compadd --" << flagWords(tree.globalFlags) << "\n"
      << "      else\n"
      << "        commands=(\n";
  for (const auto& c : tree.commands) {
    std::string entry = c.name + ":";
    for (char ch : c.shortText) entry += ch == ':' ? std::string("\\:") : std::string(1, ch);
    out << "          " << quoted(entry) << "\n";
  }
  out << "        )\n"
      << "        _describe command commands\n"
      << "      fi ;;\n"
      << "  esac\n"
      << "}\n"
      << "if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then\n"
      << "  " << fn << " \"$@\"\n"
      << "else\n"
      << "  compdef " << fn << " " << tree.program << "\n"
      << "fi\n";
  return out.str();
}

}  // namespace gendocs
