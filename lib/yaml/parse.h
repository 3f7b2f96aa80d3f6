// Reads the first document of a YAML text into a tree, with libyaml doing the scanning.
#pragma once

#include <string_view>

#include "strfmt/error.h"
#include "yaml/node.h"

namespace yaml {

// Only the first document is read; whatever follows it is not examined. A text with no
// document (empty, or only comments) gives a Document whose root is null. Errors read
// "yaml: line N: <problem>" ("yaml: <problem>" when there is no line).
errors::Result<Document> Parse(std::string_view text, const Limits& limits = {});

}  // namespace yaml
