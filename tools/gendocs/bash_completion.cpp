#include "bash_completion.h"

#include "case_script.h"

namespace gendocs {
namespace {

// Files, a word list, the helper's names, or nothing (a free text). The helper's words before
// the flag carry -f and --set, which choose the configuration.
constexpr ValueSwitch kValues = {
    .begin = "      case \"$prev\" in\n",
    .pattern = "      %s)\n",
    .files = "        COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n",
    .words = "        COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); return ;;\n",
    .helper = "        COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" __complete %s -- "
              "\"${COMP_WORDS[@]:1:COMP_CWORD-2}\" 2>/dev/null)\" -- \"$cur\")); return ;;\n",
    .freeText = "        COMPREPLY=(); return ;;\n",
};

class BashWriter : public CaseScriptWriter {
 public:
  void Head(std::ostream& out, const TreeView& tree, const std::string& alternatives) override {
    out << "# bash completion for " << tree.program << "; generated from its command tree.\n"
        << "_" << tree.program << "() {\n"
        << "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\" cmd=\"\" i\n"
        << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "    case \"${COMP_WORDS[i]}\" in\n"
        << "      " << alternatives << ") cmd=\"${COMP_WORDS[i]}\"; break ;;\n"
        << "    esac\n"
        << "  done\n"
        << "  case \"$cmd\" in\n";
  }

  void CommandArm(std::ostream& out, const CommandView& c, const Arm& arm) override {
    out << "    " << c.name << ")\n";
    out << arm.values;
    out << "      COMPREPLY=($(compgen -W \"" << arm.words << "\" -- \"$cur\")) ;;\n";
  }

  void TopArm(std::ostream& out, const TreeView& tree, const Arm& arm, const std::string& commandWords) override {
    out << "    *)\n";
    out << arm.values;
    out << "      if [[ \"$cur\" == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"" << arm.words << "\" -- \"$cur\"))\n"
        << "      else\n"
        << "        COMPREPLY=($(compgen -W \"" << commandWords << "\" -- \"$cur\"))\n"
        << "      fi ;;\n"
        << "  esac\n"
        << "}\n"
        << "complete -F _" << tree.program << " " << tree.program << "\n";
  }
};

}  // namespace

std::string BashCompletion(const TreeView& tree) {
  BashWriter writer;
  return CaseScript(tree, kValues, writer);
}

}  // namespace gendocs
