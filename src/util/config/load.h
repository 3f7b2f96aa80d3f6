// Loading the configuration: the shipped defaults file, the operator's overrides files, the
// override merge, single settings from the command line, the fixed values and the
// consistency test.
#pragma once

#include <functional>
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

// Loads the defaults, then each overrides file in turn (every key that no record knows
// is warned about on the progress log, with its file and line), merges them over the
// defaults, applies the settings, forces the fixed values and validates. The cluster name
// is the last one an overrides file names; when none names one, the current context's
// (the defaults file falls back to the current context likewise). Writes
// "Parsing file: <path>" for each file read.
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
