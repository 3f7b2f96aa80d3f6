// Manifest assembly: lists a template directory, selects files by name, renders each with
// the configuration as data and joins the results into one multi-document manifest stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "strfmt/error.h"

namespace util {
struct Config;
}

namespace tmpl {

// The home directory holds the tool's own data: config/, templates/ and plugins/. It starts
// as the working directory, where every such path stays as written ("templates").
void SetHomeDir(std::string dir);
// relative, a path inside the home directory, as the tool opens it: "DIR/templates", or
// "templates" itself while the home is the working directory.
std::string HomePath(std::string_view relative);

errors::Result<std::string> GetPreInitYaml(util::Config& config);
errors::Result<std::string> GetInitYaml(const std::vector<std::string>& include, util::Config& config);
errors::Result<std::string> GetVornInitYaml(util::Config& config);
errors::Result<std::string> GetVornComponentsYaml(bool org, const std::string& env, bool allEnvs, bool datastore,
                                          bool telemetry, util::Config& config);
errors::Result<std::string> GetSettingsYaml(const std::string& settings, util::Config& config);
// The paths of the templates that GetSettingsYaml renders for settings, without rendering them.
errors::Result<std::vector<std::string>> GetSettingsTemplates(const std::string& settings);

errors::Result<std::string> BuildK8SYaml(const std::string& directory, const std::vector<std::string>& include,
                                 const std::vector<std::string>& exclude, util::Config& config);

// Where one template file's output lies in a stream: stream.substr(begin, end - begin).
struct FileSpan {
  std::string path;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// While alive, records where each template file's output lies in the streams that
// BuildK8SYaml, and so every entry point above, builds on this thread. Recorders nest: the
// newest one records, and the one before it takes over again when it ends.
class FileSpanRecorder {
 public:
  FileSpanRecorder();
  ~FileSpanRecorder();
  FileSpanRecorder(const FileSpanRecorder&) = delete;
  FileSpanRecorder& operator=(const FileSpanRecorder&) = delete;

  // The spans recorded since the last Take; call it after each stream.
  std::vector<FileSpan> Take();
  void Record(FileSpan span) { spans_.push_back(std::move(span)); }

 private:
  std::vector<FileSpan> spans_;
  FileSpanRecorder* previous_;
};

}  // namespace tmpl
