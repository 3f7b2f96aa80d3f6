// A rendered installation as a directory that kustomize reads: one file per template file
// and a kustomization.yaml that lists them in apply order.
#pragma once

#include <string>
#include <vector>

#include "strfmt/error.h"

namespace cmd {

struct RenderedFile {
  std::string name;  // the template file's name
  std::string text;  // what it rendered
};

// The name the i-th written file gets: "<i, two digits at least>-<name>", numbered from 1.
std::string NumberedName(std::size_t i, std::size_t count, const std::string& name);

// Writes the files that hold at least one object, numbered in order, and kustomization.yaml.
// The directory is created when missing, with its missing parents; one with entries is
// refused unless force is set, and then entries of the same names are replaced (a symbolic
// link among them too, never followed) and others left alone. Each file is written whole
// under a temporary name and then renamed into place.
errors::Status WriteRenderedDir(const std::string& dir, const std::vector<RenderedFile>& files, bool force);

}  // namespace cmd
