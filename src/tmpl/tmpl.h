// Manifest assembly: lists a template directory, selects files by name, renders each with
// the configuration as data and joins the results into one multi-document manifest stream.
// Rendering reads the configuration and the templates and changes neither.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "strfmt/error.h"

namespace util {
struct Config;
}

namespace tmpl {

// The directory that holds the tool's own data: config/, templates/ and plugins/.
struct Home {
  std::string dir;  // "" for the working directory, where every path stays as written

  // relative, a path inside the home, as the tool opens it: "DIR/templates", or "templates"
  // itself for the working directory.
  std::string Path(std::string_view relative) const;
};

// Where one template file's output lies in a stream: text.substr(begin, end - begin).
struct FileSpan {
  std::string path;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// One manifest stream as kubectl receives it, with each template file's share of it.
struct Rendered {
  std::string text;
  std::vector<FileSpan> files;
};

// The runtime plane's components a selection names. An environment's name is searched in the
// configuration; all-envs wins over it and it wins over org.
struct Components {
  bool org = false;
  std::string env;
  bool allEnvs = false;
  bool datastore = false;
  bool telemetry = false;
};

// A copy of config whose environments are only the one named env, for a command that acts on
// one environment throughout; "<env> env is not part of the setup (...)" when it has none.
errors::Result<util::Config> SelectEnvironment(const util::Config& config, const std::string& env);

// The runtime plane's init templates (templates/, names holding "init"): applied by init
// before anything else.
errors::Result<Rendered> RenderRuntimeInit(const Home& home, const util::Config& config);
// The operators' init templates (plugins/zelvan-operators/, names holding "init"): applied by
// init right after the runtime plane's, in the same run.
errors::Result<Rendered> RenderOperatorsInit(const Home& home, const util::Config& config);
// The operators themselves: the other templates of plugins/zelvan-operators/, those whose
// names hold a text of include when it is not empty. Init applies them once their CRDs stand.
errors::Result<Rendered> RenderOperators(const Home& home, const std::vector<std::string>& include,
                                         const util::Config& config);
// The runtime plane's components that the selection names (templates/, never the init ones);
// with an env, rendered for that one environment.
errors::Result<Rendered> RenderComponents(const Home& home, const Components& selection, const util::Config& config);
// The settings templates whose names hold settings (templates/, init ones included).
errors::Result<Rendered> RenderSettings(const Home& home, const std::string& settings, const util::Config& config);
// The paths of the templates that RenderSettings renders for settings, without rendering them.
errors::Result<std::vector<std::string>> SettingsTemplates(const Home& home, const std::string& settings);

// Renders every file of directory that the include and exclude texts select, in byte order of
// the names, joined by document separators.
errors::Result<Rendered> BuildK8SYaml(const std::string& directory, const std::vector<std::string>& include,
                                      const std::vector<std::string>& exclude, const util::Config& config);

}  // namespace tmpl
