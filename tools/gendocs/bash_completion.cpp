#include "bash_completion.h"

#include "case_script.h"
#include "strfmt/strfmt.h"

namespace gendocs {
namespace {

// Files, a word list, the helper's names, or nothing (a free text). The helper's arm is set
// in BashCompletion: it calls the names function that the head defines for the program.
constexpr ValueSwitch kBashValues = {
    .begin = "      case \"$prev\" in\n",
    .pattern = "      %s)\n",
    .files = "        COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n",
    .words = "        COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); return ;;\n",
    .helper = "",
    .freeText = "        COMPREPLY=(); return ;;\n",
};

// The names function's name; "%s" stands for the program.
constexpr std::string_view kNamesFunction = "_%s_names";

// The helper's names come from an operator's files, so they must never pass through
// compgen -W, which expands $(...), backquotes and variables in each word, nor through an
// unquoted $(...), which splits and globs them. Each line is one name, kept when the word
// under the cursor begins it (as typed, or as quoted for the line) and inserted quoted. The
// words before the flag carry -f, --set and --home, which choose the configuration.
constexpr std::string_view kNamesFunctionBody =
    "() {\n"
    "  local name quoted\n"
    "  COMPREPLY=()\n"
    "  while IFS= read -r name; do\n"
    "    printf -v quoted '%q' \"$name\"\n"
    "    if [[ \"$name\" == \"$cur\"* || \"$quoted\" == \"$cur\"* ]]; then COMPREPLY+=(\"$quoted\"); fi\n"
    "  done < <(\"${COMP_WORDS[0]}\" __complete \"$1\" -- \"${COMP_WORDS[@]:1:COMP_CWORD-2}\" 2>/dev/null)\n"
    "}\n";

class BashWriter : public CaseScriptWriter {
 public:
  void Head(std::ostream& out, const TreeView& tree, const std::string& alternatives) override {
    out << "# bash completion for " << tree.program << "; generated from its command tree.\n"
        << "# Offers the names that `" << tree.program << " __complete KIND` reads from the configuration,\n"
        << "# each as written and quoted, with nothing in it expanded.\n"
        << strfmt::Sprintf(kNamesFunction, tree.program) << kNamesFunctionBody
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
  const std::string helperArm =
      "        " + strfmt::Sprintf(kNamesFunction, tree.program) + " %s; return ;;\n";
  ValueSwitch values = kBashValues;
  values.helper = helperArm;
  BashWriter writer;
  return CaseScript(tree, values, writer);
}

}  // namespace gendocs
