#include "bash_completion.h"

#include <set>
#include <sstream>

namespace gendocs {
namespace {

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

// One case arm per value-taking flag: files, a word list, the helper's names, or nothing (a
// free text).
void valueArms(std::ostringstream& out, const std::vector<FlagView>& flags) {
  for (const auto& f : flags) {
    ValueCompletion v = CompletionOf(f);
    if (v.kind == ValueKind::None) continue;
    out << "      --" << f.name;
    if (!f.shorthand.empty()) out << "|-" << f.shorthand;
    out << ")\n";
    switch (v.kind) {
      case ValueKind::Files: out << "        COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"; break;
      case ValueKind::Words:
        out << "        COMPREPLY=($(compgen -W \"" << v.words << "\" -- \"$cur\")); return ;;\n";
        break;
      case ValueKind::Helper:
        // The words before the flag carry -f and --set, which choose the configuration.
        out << "        COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" __complete " << v.words
            << " -- \"${COMP_WORDS[@]:1:COMP_CWORD-2}\" 2>/dev/null)\" -- \"$cur\")); return ;;\n";
        break;
      default: out << "        COMPREPLY=(); return ;;\n";
    }
  }
}

}  // namespace

std::string BashCompletion(const TreeView& tree) {
  const std::string fn = "_" + tree.program;
  std::string commandWords;
  for (const auto& c : tree.commands) commandWords += (commandWords.empty() ? "" : " ") + c.name;

  std::ostringstream out;
  out << "# bash completion for " << tree.program << "; generated from its command tree.\n"
      << fn << "() {\n"
      << "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\" cmd=\"\" i\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case \"${COMP_WORDS[i]}\" in\n"
      << "      " << [&] {
           std::string alts;
           for (const auto& c : tree.commands) alts += (alts.empty() ? "" : "|") + c.name;
           return alts;
         }()
      << ") cmd=\"${COMP_WORDS[i]}\"; break ;;\n"
      << "    esac\n"
      << "  done\n"
      << "  case \"$cmd\" in\n";
  // A command's own flags come first: a local flag shadows a global one of the same name.
  for (const auto& c : tree.commands) {
    out << "    " << c.name << ")\n"
        << "      case \"$prev\" in\n";
    valueArms(out, ValueFlags(c, tree));
    out << "      esac\n";
    if (c.name == "help")
      out << "      COMPREPLY=($(compgen -W \"" << commandWords << "\" -- \"$cur\")) ;;\n";
    else
      out << "      COMPREPLY=($(compgen -W \"" << flagWords(OfferedFlags(c, tree)) << "\" -- \"$cur\")) ;;\n";
  }
  out << "    *)\n"
      << "      case \"$prev\" in\n";
  valueArms(out, tree.globalFlags);
  out << "      esac\n"
      << "      if [[ \"$cur\" == -* ]]; then\n"
      << "        COMPREPLY=($(compgen -W \"" << flagWords(tree.globalFlags) << "\" -- \"$cur\"))\n"
      << "      else\n"
      << "        COMPREPLY=($(compgen -W \"" << commandWords << "\" -- \"$cur\"))\n"
      << "      fi ;;\n"
      << "  esac\n"
      << "}\n"
      << "complete -F " << fn << " " << tree.program << "\n";
  return out.str();
}

}  // namespace gendocs
