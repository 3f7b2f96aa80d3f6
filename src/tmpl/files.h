// Whole-file reading and sorted directory listing, with the error texts operators see in
// messages: "<operation> <path>: <system error text>", the system text in lower case.
#pragma once

#include <string>
#include <vector>

#include "strfmt/error.h"

namespace tmpl {

// Fails with "open <path>: ..." or "read <path>: ..." (a directory gives "is a directory").
Result<std::string> ReadFile(const std::string& path);

struct DirEntry {
  std::string name;
  bool isDir;  // judged by the entry itself: a symbolic link to a directory is not one
};
// Entries sorted by name in byte order, without "." and "..". Fails with "open <path>: ..."
// or "readdirent <path>: ...".
Result<std::vector<DirEntry>> ReadDir(const std::string& path);

// The system's text for an errno value, starting in lower case ("no such file or directory").
std::string ErrnoText(int err);

}  // namespace tmpl
