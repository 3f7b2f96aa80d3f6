// Loading the configuration: the shipped defaults file, the operator's overrides files, the
// override merge, single settings from the command line, the fixed values and the
// consistency test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "strfmt/error.h"
#include "util/config/config.h"

namespace util {

// Names kubectl's current context, or "" when there is none. Replaceable so that loading
// can be tested without kubectl.
using ContextProvider = std::function<std::string()>;

// What one load reads, in this order.
struct ConfigSources {
  std::string defaults;
  // Merged one after the other over the defaults, each by the rules of merge.h; each must exist.
  std::vector<std::string> overrides;
  // "PATH=VALUE" each (see ApplySetting), applied after every file.
  std::vector<std::string> settings;
  // Put on a line of its own after the error of an overrides file that does not exist.
  std::string missingOverridesHint;
};

// The cluster names that a load found: the overrides files' (none when no overrides file was
// read, empty when none of them names one) and the defaults file's.
struct ClusterNames {
  std::optional<std::string> overrides;
  std::string defaults;
};

// One file a load read, as it was read: the settings' checks name the file and line that set
// each value they refuse (settings_check.h).
struct SourceText {
  std::string path;
  std::string text;
};

// What one load gave: the record or the first error, the cluster names, and the lines it has
// for the progress log ("Parsing file: <path>" for each file read, a warning for every key
// that no record knows, with its file and line), in order, also when it failed. files holds
// the defaults file, then each overrides file; settings the --set texts, in the order applied.
struct Loaded {
  errors::Result<Config> config;
  ClusterNames cluster;
  std::vector<std::string> lines;
  std::vector<SourceText> files;
  std::vector<std::string> settings;
};

// Loads the defaults, then each overrides file in turn, merges them over the defaults,
// applies the settings, forces the fixed values and validates. Writes nothing and asks no
// cluster: the record's cluster name is what the files give, until ClusterName settles it.
Loaded ReadConfigData(const ConfigSources& sources);

// The cluster's name: the last one an overrides file gives; when they give none, the current
// context when there is one, else the defaults file's. Without overrides files, the defaults
// file's name, else the current context. currentContext is asked at most once, and only when
// the files leave the name to it.
std::string ClusterName(const ClusterNames& names, const ContextProvider& currentContext);

// ReadConfigData with its lines written to the progress log and the cluster named.
errors::Result<Config> LoadConfigData(const ConfigSources& sources, const ContextProvider& currentContext);

// One defaults file and one overrides file, nothing else.
errors::Result<Config> LoadConfigData(const std::string& defaultsPath, const std::string& overridesPath,
                              const ContextProvider& currentContext);

// Reads one file into a fresh record; the cluster name falls back to currentContext().
errors::Result<Config> loadYamlFile(const std::string& path, const ContextProvider& currentContext);

// Sets one value of the record from "PATH=VALUE". PATH is made of the YAML keys joined by
// dots; a list entry is chosen by its index (envs[0]) or by a text key of its records
// (envs[name=test]); the rest of the path after a map's key is the map entry's key
// (cassandra.envVars.JAVA_OPTS). VALUE is read as YAML, with the type checks and messages
// of a file. The value is set as it is, not merged: false, 0 and "" take effect too.
errors::Status ApplySetting(Config& config, std::string_view setting);

// The merged record's one consistency rule: backup and restore are not both enabled.
errors::Status validate(const Config& config);

}  // namespace util
