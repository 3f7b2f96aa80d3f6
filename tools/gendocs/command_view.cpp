#include "command_view.h"

#include <algorithm>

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
  return v;
}

// Flags of `cmd` that are not the root's own: those a subcommand declares, shadowing included.
std::vector<FlagView> ownFlags(cli::Command& cmd, cli::Command& root) {
  std::vector<FlagView> out;
  auto& rootFlags = root.Flags();
  for (const cli::Flag* f : cmd.Flags().Sorted()) {
    if (f->hidden) continue;
    if (&cmd != &root && rootFlags.Lookup(f->name) == f) continue;
    if (&cmd != &root && f->name == "help") continue;  // listed once, among the global flags
    out.push_back(viewOf(*f));
    // On every command, not only the root that the parser's text names.
    if (f->name == "help") out.back().usage = "show the help of the command and exit";
  }
  return out;
}

}  // namespace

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
