#include "case_script.h"
#include "shell_completion.h"

namespace gendocs {
namespace {

// The helper's words before the value carry -f and --set, which choose the configuration.
constexpr ValueSwitch kZshValues = {
    .begin = "      case $prev in\n",
    .pattern = "        (%s) ",
    .files = "_files; return ;;\n",
    .words = "compadd -- %s; return ;;\n",
    .helper = "names=(${(f)\"$(${words[1]} __complete %s -- \"${(@)words[2,CURRENT-1]}\" 2>/dev/null)\"}); "
              "compadd -a names; return ;;\n",
    .freeText = "return 1 ;;\n",
};

// Text inside single quotes.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class ZshWriter : public CaseScriptWriter {
 public:
  void Head(std::ostream& out, const TreeView& tree, const std::string& alternatives) override {
    out << "#compdef " << tree.program << "\n"
        << "# zsh completion for " << tree.program << "; generated from its command tree.\n"
        << "_" << tree.program << "() {\n"
        << "  local cur=${words[CURRENT]} prev=${words[CURRENT-1]} cmd=\"\" i\n"
        << "  local -a names commands\n"
        << "  for ((i = 2; i < CURRENT; i++)); do\n"
        << "    case ${words[i]} in\n"
        << "      (" << alternatives << ") cmd=${words[i]}; break ;;\n"
        << "    esac\n"
        << "  done\n"
        << "  case $cmd in\n";
  }

  // After help only command words are offered, whatever flag stands before the cursor.
  void CommandArm(std::ostream& out, const CommandView& c, const Arm& arm) override {
    out << "    (" << c.name << ")\n";
    if (c.name != "help") out << arm.values;
    out << "      compadd -- " << arm.words << " ;;\n";
  }

  void TopArm(std::ostream& out, const TreeView& tree, const Arm& arm, const std::string&) override {
    out << "    (*)\n";
    out << arm.values;
    out << "      if [[ $cur == -* ]]; then\n"
        << "        compadd -- " << arm.words << "\n"
        << "      else\n"
        << "        commands=(\n";
    for (const auto& c : tree.commands) {
      std::string entry = c.name + ":";
      for (char ch : c.shortText) entry += ch == ':' ? std::string("\\:") : std::string(1, ch);
      out << "          " << shellQuoted(entry) << "\n";
    }
    const std::string fn = "_" + tree.program;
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
  }
};

}  // namespace

std::string ZshCompletion(const TreeView& tree) {
  ZshWriter writer;
  return CaseScript(tree, kZshValues, writer);
}

}  // namespace gendocs
