// Loading the configuration: the shipped defaults file, the operator's overrides file, the
// override merge, the fixed values and the consistency test.
#pragma once

#include <functional>
#include <string>

#include "strfmt/error.h"
#include "util/config/config.h"

namespace util {

// Names kubectl's current context, or "" when there is none. Replaceable so that loading
// can be tested without kubectl.
using ContextProvider = std::function<std::string()>;

// Loads defaultsPath, then overridesPath (which must exist), merges the overrides over
// the defaults, forces the fixed values and validates. A file that names no cluster gets
// the current context's name. Writes "Parsing file: <path>" for each file read.
Result<Config> LoadConfigData(const std::string& defaultsPath, const std::string& overridesPath,
                              const ContextProvider& currentContext);
// The same with kubectl's current context.
Result<Config> LoadConfigData(const std::string& defaultsPath, const std::string& overridesPath);

// Reads one file into a fresh record; the cluster name falls back to currentContext().
Result<Config> loadYamlFile(const std::string& path, const ContextProvider& currentContext);

// The merged record's one consistency rule: backup and restore are not both enabled.
Status validate(const Config& config);

}  // namespace util
