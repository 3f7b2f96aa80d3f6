// Where a setting of the loaded configuration came from: the --set that set it, the file and
// line of the overrides file whose value won the merge, or the defaults. Found again from the
// texts the load read, by the merge's own rules (merge.h), so that loading itself keeps no
// bookkeeping per value.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/config/load.h"
#include "yaml/node.h"

namespace util {

// One step of a setting's path: a YAML key or a list index.
using PathStep = std::variant<std::string, std::size_t>;
// "envs[1].kmsEncryptionKey" as steps; a path the tool wrote itself, so no syntax errors.
std::vector<PathStep> SplitPath(std::string_view path);
// The path with every list index written "[]": "envs[].kmsEncryptionKey".
std::string PathPattern(std::string_view path);

class Origins {
 public:
  // Questions about the loaded record that the texts cannot answer: whether the member at a
  // path (a list, an optional record) is replaced whole by a file that gives it, and the text
  // of a member (for --set's envs[name=test]).
  struct Record {
    std::function<bool(std::string_view path)> replacedWhole;
    std::function<std::string(std::string_view path)> text;
  };

  // files: the defaults file first, then the overrides files; settings: "PATH=VALUE" each.
  // Texts that do not parse (the load would have failed) count as empty.
  Origins(const std::vector<SourceText>& files, const std::vector<std::string>& settings, Record record);

  // Whether the defaults file writes a key of this pattern ("envs[].name"), whatever its value.
  bool ListedByDefaults(std::string_view pattern) const;

  // "FILE: line N", "--set PATH", "default (FILE: line N)" or "default".
  std::string Of(std::string_view path) const;

 private:
  struct File {
    std::string path;
    yaml::Document doc;
  };
  struct Setting {
    std::string path;
    std::vector<std::string> steps;  // raw: a key, "[3]" or "[name=test]"
  };
  // The line of the node that decides the value at path in this file, or 0 when the file
  // leaves the value to the files before it.
  int lineIn(const File& file, const std::vector<PathStep>& steps, bool isDefaults) const;
  bool settingMatches(const Setting& setting, const std::vector<PathStep>& steps) const;

  std::vector<File> files_;
  std::vector<Setting> settings_;
  std::set<std::string, std::less<>> listed_;
  Record record_;
};

}  // namespace util
