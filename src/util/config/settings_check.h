// The settings' checks on the merged configuration, before anything renders or runs: each
// setting against its rules (rules.h), every refusal with the setting's path, where it was
// set and what is wrong, all of them in one error:
//
//   invalid configuration:
//     --set namespace: namespace "" is not a DNS label: lower-case letters, ...
//     lab.yaml: line 7: envs[0].kmsEncryptionKey is empty, and no kmsEncryptionPath, ...
//     default (config/values.yaml: line 41): instanceID must not be empty
//
// The rules that ask for a value (a required setting, an encryption key, its length) hold only
// for settings the defaults file lists: the shipped defaults list every setting an installation
// uses, with an empty value where the operator must fill one in, while a defaults file that
// leaves a setting out (a small one with templates of its own) does not use it. The rules on
// a value's form (DNS labels, revisions, enumerations, seconds, files) always hold.
#pragma once

#include <string>
#include <vector>

#include "strfmt/error.h"
#include "util/config/config.h"
#include "util/config/load.h"

namespace util {

// Each refusal, as its line reads after the origin: "<origin>: <what is wrong>".
struct SettingError {
  std::string path;
  std::string origin;
  std::string problem;
};

// Every refusal, in the order of the description (config.h).
std::vector<SettingError> FindSettingErrors(const Config& config, const std::vector<SourceText>& files,
                                            const std::vector<std::string>& settings);

// FindSettingErrors as one error ("invalid configuration:" and a line per refusal), or none.
errors::Status CheckSettings(const Config& config, const std::vector<SourceText>& files,
                             const std::vector<std::string>& settings);

}  // namespace util
