// Cutting a manifest stream into pieces that several kubectl runs can take at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "strfmt/error.h"

namespace util {

// The documents of a stream that later objects depend on: what exists before anything is
// placed in it or runs under it. Applied first and deleted last.
inline constexpr std::string_view kPrefixKinds[] = {
    "Namespace", "CustomResourceDefinition", "ServiceAccount", "Role", "ClusterRole", "RoleBinding",
    "ClusterRoleBinding"};

// A stream cut for concurrent runs. Each text is whole documents of the original, each
// ending with a line feed, joined by "---" lines; documents that hold no object are left out.
struct StreamCut {
  std::string prefix;             // the documents of kPrefixKinds, in stream order; empty when none
  std::vector<std::string> body;  // the other documents in up to N contiguous parts, none empty
};

// Splits stream at its document separators (a line that starts with "---" and holds nothing
// else but blanks or a comment, as kubectl reads it) and cuts it for parts concurrent runs.
// The body's parts hold as equal numbers of objects as they can.
StreamCut CutStream(std::string_view stream, std::size_t parts);

// One object of a stream: what names it, and its document's text without the separators.
struct StreamObject {
  std::string apiVersion;
  std::string kind;
  std::string namespace_;  // empty for a cluster-wide object or one that names none
  std::string name;
  std::string_view text;
};
// The objects of stream in order, cut as CutStream cuts it; documents that hold no object are
// left out. A document that is not a YAML mapping fails, naming its place in the stream.
errors::Result<std::vector<StreamObject>> StreamObjects(std::string_view stream);
// Joins the texts of objects into one stream.
std::string JoinObjects(const std::vector<const StreamObject*>& objects);

}  // namespace util
