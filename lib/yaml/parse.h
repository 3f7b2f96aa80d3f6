// Reads the first document of a YAML text into a tree, with libyaml doing the scanning.
#pragma once

#include <string_view>
#include <vector>

#include "strfmt/error.h"
#include "yaml/node.h"

namespace yaml {

// Only the first document is read; whatever follows it is not examined. A text with no
// document (empty, or only comments) gives a Document whose root is null. Errors read
// "yaml: line N: <problem>" ("yaml: <problem>" when there is no line).
errors::Result<Document> Parse(std::string_view text, const Limits& limits = {});

// Every document of a multi-document stream, in order; each document is bounded by limits on
// its own (but max_bytes bounds the whole text). A stream without documents gives none.
// Errors read as Parse's, the line counted from the start of the stream.
errors::Result<std::vector<Document>> ParseStream(std::string_view text, const Limits& limits = {});

}  // namespace yaml
