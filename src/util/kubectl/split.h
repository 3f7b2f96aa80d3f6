// Cutting a manifest stream into pieces that several kubectl runs can take at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace util
