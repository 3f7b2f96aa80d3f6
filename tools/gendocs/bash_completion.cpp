#include "bash_completion.h"

#include <map>
#include <set>
#include <sstream>

namespace gendocs {
namespace {

// Values that the help texts do not list as one word.
const std::map<std::string, std::string> kValueWords = {
    {"dry-run", "none client server"},
};
const std::set<std::string> kFileFlags = {"file-override-config", "kubeconfig"};

std::string flagWords(const std::vector<FlagView>& flags) {
  std::string words;
  for (const auto& f : flags) {
    if (!words.empty()) words += ' ';
    words += "--" + f.name;
    if (!f.shorthand.empty()) words += " -" + f.shorthand;
  }
  return words;
}

// One case arm per value-taking flag: files, a word list, or nothing (a free text). Names in
// `done` were handled already: a command's own flag, boolean or not, hides a global one.
void valueArms(std::ostringstream& out, const std::vector<FlagView>& flags, std::set<std::string>& done) {
  for (const auto& f : flags) {
    if (!done.insert(f.name).second || !f.takesValue) continue;
    out << "      --" << f.name;
    if (!f.shorthand.empty()) out << "|-" << f.shorthand;
    out << ")\n";
    if (kFileFlags.count(f.name)) {
      out << "        COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    } else if (auto it = kValueWords.find(f.name); it != kValueWords.end()) {
      out << "        COMPREPLY=($(compgen -W \"" << it->second << "\" -- \"$cur\")); return ;;\n";
    } else if (f.valueName != "string") {
      out << "        COMPREPLY=($(compgen -W \"" << f.valueName << "\" -- \"$cur\")); return ;;\n";
    } else {
      out << "        COMPREPLY=(); return ;;\n";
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
    std::set<std::string> done;
    valueArms(out, c.flags, done);
    valueArms(out, tree.globalFlags, done);
    out << "      esac\n";
    std::string words = flagWords(c.flags);
    std::string globals;
    for (const auto& g : tree.globalFlags) {
      bool shadowed = false;
      for (const auto& f : c.flags) shadowed = shadowed || f.name == g.name;
      if (!shadowed) globals += std::string(globals.empty() ? "" : " ") + "--" + g.name +
                                (g.shorthand.empty() ? "" : " -" + g.shorthand);
    }
    if (c.name == "help")
      out << "      COMPREPLY=($(compgen -W \"" << commandWords << "\" -- \"$cur\")) ;;\n";
    else
      out << "      COMPREPLY=($(compgen -W \"" << words << (words.empty() ? "" : " ") << globals
          << "\" -- \"$cur\")) ;;\n";
  }
  out << "    *)\n"
      << "      case \"$prev\" in\n";
  std::set<std::string> done;
  valueArms(out, tree.globalFlags, done);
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
