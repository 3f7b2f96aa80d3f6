// Manifest assembly: lists a template directory, selects files by name, renders each with
// the configuration as data and joins the results into one multi-document manifest stream.
#pragma once

#include <string>
#include <vector>

#include "strfmt/error.h"

namespace util {
struct Config;
}

namespace tmpl {

Result<std::string> GetPreInitYaml(util::Config& config);
Result<std::string> GetInitYaml(const std::vector<std::string>& include, util::Config& config);
Result<std::string> GetVornInitYaml(util::Config& config);
Result<std::string> GetVornComponentsYaml(bool org, const std::string& env, bool allEnvs, bool datastore,
                                          bool telemetry, util::Config& config);
Result<std::string> GetSettingsYaml(const std::string& settings, util::Config& config);
// The paths of the templates that GetSettingsYaml renders for settings, without rendering them.
Result<std::vector<std::string>> GetSettingsTemplates(const std::string& settings);

Result<std::string> BuildK8SYaml(const std::string& directory, const std::vector<std::string>& include,
                                 const std::vector<std::string>& exclude, util::Config& config);

}  // namespace tmpl
