#include "command_view.h"

#include <algorithm>
#include <map>
#include <set>

namespace gendocs {
namespace {

FlagView viewOf(const cli::Flag& f) {
  auto parts = cli::UnquoteUsage(f);
  FlagView v;
  v.name = f.name;
  v.shorthand = f.shorthand;
  v.takesValue = f.type == cli::FlagType::Text;
  v.valueName = parts.valueName;
  v.usage = parts.usage;
  if (v.takesValue) v.defValue = f.defValue;
  v.hidden = f.hidden;
  return v;
}

// Flags of `cmd` that are not the root's own: those a subcommand declares, shadowing included.
std::vector<FlagView> ownFlags(cli::Command& cmd, cli::Command& root) {
  std::vector<FlagView> out;
  auto& rootFlags = root.Flags();
  for (const cli::Flag* f : cmd.Flags().Sorted()) {
    if (&cmd != &root && rootFlags.Lookup(f->name) == f) continue;
    if (&cmd != &root && f->name == "help") continue;  // listed once, among the global flags
    out.push_back(viewOf(*f));
    // On every command, not only the root that the parser's text names.
    if (f->name == "help") out.back().usage = "show the help of the command and exit";
  }
  return out;
}

// Values that the help texts do not list as one word, and the values of hidden flags.
const std::map<std::string, std::string> kValueWords = {
    {"dry-run", "none client server"},
    {"format", "junit"},
};
const std::set<std::string> kFileFlags = {"file-override-config", "kubeconfig"};
// Names that zelvanctl reads from the configuration and the template directory.
const std::map<std::string, std::string> kHelperFlags = {
    {"env", "envs"},
    {"settings", "settings"},
};

}  // namespace

std::string CommandWords(const TreeView& tree, std::string_view separator) {
  std::string out;
  for (const auto& c : tree.commands) {
    if (!out.empty()) out += separator;
    out += c.name;
  }
  return out;
}

bool Shadowed(const FlagView& global, const CommandView& c) {
  return std::any_of(c.flags.begin(), c.flags.end(), [&](const FlagView& f) { return f.name == global.name; });
}

ValueCompletion CompletionOf(const FlagView& f) {
  if (!f.takesValue) return {};
  if (kFileFlags.count(f.name)) return {ValueKind::Files, ""};
  if (auto it = kHelperFlags.find(f.name); it != kHelperFlags.end()) return {ValueKind::Helper, it->second};
  if (auto it = kValueWords.find(f.name); it != kValueWords.end()) return {ValueKind::Words, it->second};
  if (f.valueName != "string") return {ValueKind::Words, f.valueName};
  return {ValueKind::Free, ""};
}

std::vector<FlagView> OfferedFlags(const CommandView& c, const TreeView& tree) {
  std::vector<FlagView> out;
  for (const auto& f : ValueFlags(c, tree))
    if (!f.hidden) out.push_back(f);
  return out;
}

std::vector<FlagView> ValueFlags(const CommandView& c, const TreeView& tree) {
  std::vector<FlagView> out = c.flags;
  for (const auto& g : tree.globalFlags)
    if (!Shadowed(g, c)) out.push_back(g);
  return out;
}

TreeView ReadTree(cli::Command& root) {
  TreeView tree;
  tree.program = root.Name();
  tree.shortText = root.Short();
  tree.globalFlags = ownFlags(root, root);
  for (const auto& sub : root.Commands()) {
    CommandView c{sub->Name(), sub->Use(), sub->Short(), sub->Long(), ownFlags(*sub, root)};
    tree.commands.push_back(std::move(c));
  }
  // The parser adds `help` only when it runs; its texts are fixed by the parser.
  tree.commands.push_back({"help", "help [command]", "Help about any command",
                           "Help provides help for any command in the application.\nSimply type " + tree.program +
                               " help [path to command] for full details.",
                           {}});
  std::sort(tree.commands.begin(), tree.commands.end(),
            [](const CommandView& a, const CommandView& b) { return a.name < b.name; });
  return tree;
}

}  // namespace gendocs
