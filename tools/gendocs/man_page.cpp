#include "man_page.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "cmd/flags.h"

namespace gendocs {
namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void flagEntry(std::ostringstream& out, const FlagView& f) {
  if (f.hidden) return;
  out << ".TP\n";
  if (!f.shorthand.empty()) out << "\\fB\\-" << RoffEscape(f.shorthand) << "\\fR, ";
  out << "\\fB\\-\\-" << RoffEscape(f.name) << "\\fR";
  if (f.takesValue) out << " \\fI" << RoffEscape(f.valueName) << "\\fR";
  out << "\n" << RoffEscape(f.usage);
  if (!f.defValue.empty()) out << " (default: " << RoffEscape(f.defValue) << ")";
  out << "\n";
}

}  // namespace

std::string RoffEscape(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

std::string ManPage(const TreeView& tree, const std::string& version) {
  const std::string& p = tree.program;
  std::ostringstream out;
  out << ".TH " << upper(p) << " 1 \"\" \"" << RoffEscape(p + " " + version) << "\" \"User Commands\"\n";
  out << ".SH NAME\n" << RoffEscape(p) << " \\- " << RoffEscape(tree.shortText) << "\n";
  out << ".SH SYNOPSIS\n.B " << RoffEscape(p) << "\n\\fIcommand\\fR [\\fIflags\\fR]\n";
  out << ".SH DESCRIPTION\n"
      << "\\fB" << RoffEscape(p) << "\\fR merges the shipped defaults (\\fIconfig/values.yaml\\fR) with an overrides "
      << "file, renders the manifest templates of \\fItemplates\\fR and \\fIplugins/zelvan\\-operators\\fR into one "
      << "multi\\-document YAML stream and pipes it into \\fBkubectl apply\\fR, \\fBkubectl delete\\fR or "
      << "\\fBkubectl diff\\fR.\n"
      << ".PP\n" << RoffEscape(std::string(cmd::kHomeRules)) << "\n"
      << ".PP\n\\fBkubectl\\fR must be on the search path, with its current context set to the target cluster, or "
      << "\\fB\\-\\-kubeconfig\\fR and \\fB\\-\\-context\\fR naming it.\n";
  out << ".SH COMMANDS\n";
  for (const auto& c : tree.commands) {
    out << ".SS \"" << RoffEscape(p + " " + c.use) << "\"\n";
    out << RoffEscape(c.longText.empty() ? c.shortText : c.longText) << "\n";
    if (std::any_of(c.flags.begin(), c.flags.end(), [](const FlagView& f) { return !f.hidden; })) {
      out << ".PP\nFlags of " << RoffEscape(c.name) << ":\n.RS\n";
      for (const auto& f : c.flags) flagEntry(out, f);
      out << ".RE\n";
    }
  }
  out << ".SH GLOBAL FLAGS\nAccepted by every command; a command's own flag of the same name takes its place.\n";
  for (const auto& f : tree.globalFlags) flagEntry(out, f);
  out << ".SH FILES\n"
      << "In the home directory (see DESCRIPTION; \\fI/usr/share/zelvanctl\\fR for the package):\n"
      << ".TP\n.I config/values.yaml\nThe shipped defaults.\n"
      << ".TP\n.I templates/\nTemplates of the runtime plane's components and settings; \\fB\\-\\-settings\\fR "
      << "\\fINAME\\fR renders those whose file name contains \\fINAME\\fR.\n"
      << ".TP\n.I plugins/zelvan\\-operators/\nTemplates of the operators and their custom resource definitions.\n"
      << ".TP\n.I examples/overrides.yaml\nAn example overrides file to start from.\n"
      << ".PP\nIn the working directory:\n"
      << ".TP\n.I overrides.yaml\nThe operator's overrides (\\fB\\-f\\fR names another file), and the key and "
      << "certificate files named in them.\n";
  out << ".SH EXIT STATUS\n0 on success and for help; 1 when a command fails, a flag cannot be parsed or a command "
      << "word is unknown. The reason is printed on standard error after \"Error:\".\n"
      << ".PP\n\\fBdiff\\fR exits as \\fBkubectl diff\\fR does: 0 when nothing would change, 1 when something "
      << "would, 2 on any error.\n";
  out << ".SH OUTPUT\nStandard output carries only help texts, the version lines and the manifests printed "
      << "under \\fB\\-\\-print\\-yaml\\fR, and what \\fBdiff\\fR finds; progress, kubectl's own output and reports go to "
      << "standard error.\n";
  out << ".SH ENVIRONMENT\n.TP\n.B KUBECONFIG\nRead by kubectl to find the cluster, unless \\fB\\-\\-kubeconfig\\fR names "
      << "the file.\n"
      << ".TP\n.B ZELVANCTL_HOME\nThe directory that holds config/, templates/ and plugins/, unless "
      << "\\fB\\-\\-home\\fR names one.\n";
  out << ".SH EXAMPLES\n.nf\n"
      << RoffEscape(p) << " init \\-f overrides.yaml\n"
      << RoffEscape(p) << " init \\-\\-timeout 40m\n"
      << RoffEscape(p) << " apply \\-\\-all\\-envs \\-f overrides.yaml\n"
      << RoffEscape(p) << " apply \\-\\-all\\-envs \\-f base.yaml \\-f lab.yaml \\-\\-concurrency 4\n"
      << RoffEscape(p) << " template \\-\\-all \\-\\-output\\-dir rendered/lab\n"
      << RoffEscape(p) << " apply \\-\\-env test \\-\\-dry\\-run=server\n"
      << RoffEscape(p) << " diff \\-\\-all\\-envs \\-\\-context lab\n"
      << RoffEscape(p) << " check\\-ready \\-\\-format junit\n"
      << RoffEscape(p) << " check\\-ready \\-\\-wait \\-\\-timeout 15m\n"
      << RoffEscape(p) << " delete \\-\\-all\n"
      << ".fi\n";
  return out.str();
}

}  // namespace gendocs
