// The steps of manifest assembly behind the entry points of tmpl.h, exposed for tests.
#pragma once

#include <string>
#include <vector>

#include "strfmt/error.h"

namespace util {
struct Config;
}

namespace tmpl {

// "<directory>/<name>" for every entry that is not a directory, in byte order of the names.
errors::Result<std::vector<std::string>> getTemplateFiles(const std::string& directory);

// Excluded when the path ends in an exclude name followed by ".yaml"; otherwise included when
// the include list is empty or one of its texts occurs in the path.
bool shouldRender(const std::string& path, const std::vector<std::string>& include,
                  const std::vector<std::string>& exclude);

// Parses the file as a template of its own, named after the file, with a fresh function
// table, and appends its output for the configuration to out.
errors::Status renderTemplate(std::string& out, const std::string& path, const util::Config& config);

}  // namespace tmpl
