#include "tmpl/tmpl.h"

#include <algorithm>
#include <utility>

#include "fileio/fileio.h"
#include "gotemplate/gotemplate.h"
#include "strfmt/strfmt.h"
#include "tmpl/assembly.h"
#include "tmpl/config_value.h"
#include "tmpl/function_table.h"
#include "util/config/config.h"
#include "util/log/logging.h"

namespace tmpl {
namespace {

constexpr std::string_view kOperatorsDir = "plugins/zelvan-operators";
constexpr std::string_view kTemplatesDir = "templates";
constexpr std::string_view kSeparator = "\n---\n";
constexpr std::size_t kStreamReserve = std::size_t{8} << 20;
// Templates ship with the tool and may be far larger than the files an operator names;
// the limit only stops a file that should never have been there.
constexpr std::size_t kMaxTemplateBytes = std::size_t{256} << 20;

std::string baseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

errors::Result<Rendered> entryPoint(const Home& home, std::string_view directory, const std::vector<std::string>& include,
                                    const std::vector<std::string>& exclude, const util::Config& config) {
  auto yaml = BuildK8SYaml(home.Path(directory), include, exclude, config);
  if (!yaml) return errors::Errorf("unable to build k8s yaml config: %v", yaml.error());
  return yaml;
}

// What the configuration offers an operator who named an environment it lacks.
std::string environmentNames(const std::vector<util::Environment>& envs) {
  if (envs.empty()) return "the configuration has no environments";
  std::string names = "environments in the configuration: ";
  for (std::size_t i = 0; i < envs.size(); ++i) {
    if (i > 0) names += ", ";
    names += envs[i].Name;
  }
  return names;
}

}  // namespace

std::string Home::Path(std::string_view relative) const {
  if (dir.empty()) return std::string(relative);
  std::string path = dir;
  if (!path.ends_with('/')) path += '/';
  path += relative;
  return path;
}

errors::Result<std::vector<std::string>> getTemplateFiles(const std::string& directory) {
  auto entries = fileio::ReadDir(directory);
  if (!entries) return errors::Errorf("failed to read dir %s: %v", directory, entries.error());
  std::vector<std::string> paths;
  paths.reserve(entries->size());
  for (const fileio::DirEntry& e : *entries) {
    if (!e.isDir) paths.push_back(directory + "/" + e.name);
  }
  return paths;
}

// Names are matched against the template's name inside its directory, never against the
// directory: a home such as /opt/virtualhosts-team/zelvanctl must not select every template.
bool shouldRender(const std::string& path, const std::vector<std::string>& include,
                  const std::vector<std::string>& exclude) {
  const std::string name = baseName(path);
  for (const std::string& excluded : exclude) {
    if (name.ends_with(excluded + ".yaml")) return false;
  }
  if (include.empty()) return true;
  for (const std::string& text : include) {
    if (name.find(text) != std::string::npos) return true;
  }
  return false;
}

errors::Status renderTemplate(std::string& out, const std::string& path, const util::Config& config) {
  gotemplate::Template t(baseName(path));
  t.Funcs(FunctionTable(&config));
  auto text = fileio::ReadFile(path, kMaxTemplateBytes);
  if (!text) return std::unexpected(text.error());
  if (auto parsed = t.Parse(*text); !parsed) return parsed;
  return t.Execute(out, ConfigValue(config));
}

errors::Result<Rendered> BuildK8SYaml(const std::string& directory, const std::vector<std::string>& include,
                                      const std::vector<std::string>& exclude, const util::Config& config) {
  auto paths = getTemplateFiles(directory);
  if (!paths) return errors::Errorf("unable to load template files: %v", paths.error());
  Rendered rendered;
  std::string& out = rendered.text;
  // A stream of every environment runs to megabytes. Growing it by doubling copied it several
  // times over, into fresh pages each time, and those page faults cost more than rendering
  // the text; address space reserved up front is only paid for where the text is written.
  out.reserve(kStreamReserve);
  for (const std::string& path : *paths) {
    zlog::Debug(strfmt::Sprintf("Processing template file: %v", path));
    if (!shouldRender(path, include, exclude)) continue;
    std::size_t begin = out.size();
    if (auto st = renderTemplate(out, path, config); !st) {
      return errors::Errorf("unable to render template %s: %v", path, st.error());
    }
    rendered.files.push_back({path, begin, out.size()});
    out += kSeparator;
  }
  if (out.ends_with(kSeparator)) out.resize(out.size() - kSeparator.size());
  out += '\n';
  return rendered;
}

errors::Result<util::Config> SelectEnvironment(const util::Config& config, const std::string& env) {
  const auto& envs = config.Environments;
  auto found = std::find_if(envs.begin(), envs.end(), [&](const util::Environment& e) { return e.Name == env; });
  if (found == envs.end()) return errors::Errorf("%s env is not part of the setup (%s)", env, environmentNames(envs));
  util::Config narrowed = config;
  narrowed.Environments = std::vector<util::Environment>{*found};
  return narrowed;
}

errors::Result<Rendered> RenderRuntimeInit(const Home& home, const util::Config& config) {
  return entryPoint(home, kTemplatesDir, {"init"}, {}, config);
}

errors::Result<Rendered> RenderOperatorsInit(const Home& home, const util::Config& config) {
  return entryPoint(home, kOperatorsDir, {"init"}, {}, config);
}

errors::Result<Rendered> RenderOperators(const Home& home, const std::vector<std::string>& include,
                                         const util::Config& config) {
  return entryPoint(home, kOperatorsDir, include, {"init"}, config);
}

errors::Result<Rendered> RenderComponents(const Home& home, const Components& selection, const util::Config& config) {
  if (!selection.allEnvs && !selection.env.empty()) {
    // One environment renders as every environment of a configuration that holds only it.
    auto narrowed = SelectEnvironment(config, selection.env);
    if (!narrowed) return std::unexpected(narrowed.error());
    Components everyEnvironment = selection;
    everyEnvironment.env.clear();
    everyEnvironment.allEnvs = true;
    return RenderComponents(home, everyEnvironment, *narrowed);
  }
  std::vector<std::string> include;
  if (selection.allEnvs) {
    include.push_back("zelvan-environments");
  } else if (selection.org) {
    include.push_back("zelvan-organization");
  }
  if (selection.datastore) include.push_back("zelvan-datastore");
  if (selection.telemetry) include.push_back("zelvan-telemetries");
  return entryPoint(home, kTemplatesDir, include, {"init"}, config);
}

errors::Result<Rendered> RenderSettings(const Home& home, const std::string& settings, const util::Config& config) {
  return entryPoint(home, kTemplatesDir, {settings}, {}, config);
}

errors::Result<std::vector<std::string>> SettingsTemplates(const Home& home, const std::string& settings) {
  auto paths = getTemplateFiles(home.Path(kTemplatesDir));
  if (!paths) return errors::Errorf("unable to build k8s yaml config: unable to load template files: %v", paths.error());
  std::erase_if(*paths, [&](const std::string& path) { return !shouldRender(path, {settings}, {}); });
  return paths;
}

}  // namespace tmpl
