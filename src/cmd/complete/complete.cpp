#include "cmd/complete/complete.h"

#include <ostream>

#include "cmd/flags.h"
#include "tmpl/tmpl.h"
#include "util/config/config.h"

namespace cmd {
namespace {

constexpr std::string_view kTemplatePrefix = "zelvan-";
constexpr std::string_view kTemplateSuffix = ".yaml";

// The command that words name, with their flags parsed into it; a last word that cannot be
// parsed yet (a flag still waiting for its value) is left out.
cli::Command* commandOf(cli::Command& root, std::vector<std::string> words) {
  cli::Command* target = &root;
  for (const std::string& word : words)
    for (const auto& sub : root.Commands())
      if (target == &root && sub->Name() == word && sub->Name() != kCompleteCommand) target = sub.get();
  if (target->Flags().Parse(words)) return target;
  if (words.empty()) return nullptr;
  words.pop_back();
  return target->Flags().Parse(words) ? target : nullptr;
}

// A shell reads the names one a line, so a name with a line break would come apart into two,
// and fish takes a tab for the start of a description: such a name is left out, as is an empty
// one, which no shell would offer.
bool offerable(const std::string& name) {
  constexpr unsigned char kFirstPrintable = 0x20, kDelete = 0x7f;
  if (name.empty()) return false;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b < kFirstPrintable || b == kDelete) return false;
  }
  return true;
}

bool selectsOnly(const tmpl::Home& home, const std::string& name, const std::string& path) {
  auto matched = tmpl::SettingsTemplates(home, name);
  return matched && matched->size() == 1 && matched->front() == path;
}

errors::Status runComplete(cli::Command& cmd, const std::vector<std::string>& args) {
  if (args.empty()) return {};
  std::vector<std::string> names;
  cli::Command* target = commandOf(*cmd.Parent(), {args.begin() + 1, args.end()});
  if (args[0] == "settings") {
    // The templates lie in the home directory that --home on the line, or the environment,
    // chooses, as for the command the line belongs to.
    auto found = SettingsNames(FindHome(target ? *target : cmd));
    if (found) names = *found;
  } else if (args[0] == "envs") {
    if (!target) return {};
    // The names are offered while the operator is still writing the configuration.
    auto config = ReadConfiguration(*target, FindHome(*target), SettingsCheck::kSkip).config;
    if (!config) return {};
    for (const util::Environment& e : config->Environments) names.push_back(e.Name);
  }
  for (const std::string& name : names)
    if (offerable(name)) cmd.Out() << name << '\n';
  cmd.Out().flush();
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCompleteCommand() {
  return std::make_unique<cli::Command>(std::string(kCompleteCommand), "names for shell completion", "", runComplete);
}

errors::Result<std::vector<std::string>> SettingsNames(const tmpl::Home& home) {
  auto paths = tmpl::SettingsTemplates(home, "");
  if (!paths) return std::unexpected(paths.error());
  std::vector<std::string> names;
  for (const std::string& path : *paths) {
    std::string stem = path.substr(path.find_last_of('/') + 1);
    if (!stem.ends_with(kTemplateSuffix)) continue;
    stem.resize(stem.size() - kTemplateSuffix.size());
    std::string shorter = stem.starts_with(kTemplatePrefix) ? stem.substr(kTemplatePrefix.size()) : stem;
    if (selectsOnly(home, shorter, path))
      names.push_back(shorter);
    else if (selectsOnly(home, stem, path))
      names.push_back(stem);
  }
  return names;
}

}  // namespace cmd
