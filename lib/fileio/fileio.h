// Whole-file reading and sorted directory listing, with the error texts operators see in
// messages: "<operation> <path>: <reason>", the reason in lower case.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "strfmt/error.h"

namespace fileio {

// Files named by the operator are kept whole in memory; larger ones are refused.
inline constexpr std::size_t kMaxFileBytes = std::size_t{8} << 20;

// Reads a regular file (a symbolic link to one included) of at most maxBytes. Anything
// else is refused without reading from it, so a named pipe or a device can neither block
// the caller nor feed it without end. Fails with "open <path>: ..." or "read <path>: ...":
// "is a directory", "not a regular file (named pipe)", "file is larger than the limit of
// 8388608 bytes", or the system's reason.
errors::Result<std::string> ReadFile(const std::string& path, std::size_t maxBytes = kMaxFileBytes);

struct DirEntry {
  std::string name;
  bool isDir;  // judged by the entry itself: a symbolic link to a directory is not one
};
// Entries sorted by name in byte order, without "." and "..". Fails with "open <path>: ..."
// or "readdirent <path>: ...".
errors::Result<std::vector<DirEntry>> ReadDir(const std::string& path);

}  // namespace fileio
