// Whole-file reading and writing and sorted directory listing, with the error texts operators
// see in messages: "<operation> <path>: <reason>", the reason in lower case.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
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

// The mode of files written for the operator to read and share, before the umask.
inline constexpr mode_t kFileMode = 0644;

// Writes all of text to fd, going on after short writes and interruptions. Fails with the
// system's reason alone, for the caller to name the file.
errors::Status WriteAll(int fd, std::string_view text);

// Replaces the directory entry path with a regular file holding text: the text goes into a new
// file of a unique name in the same directory, created with mode (less the umask), which is
// then renamed over path. A reader sees the old file or the whole new one, never a part, and
// whatever stands at path (a symbolic link too) is replaced, never written through. On any
// failure the new file is removed and path left as it was. Fails with "open <path>: ...",
// "write <path>: ...", "sync <path>: ...", "close <path>: ..." or "rename <path>: ...".
errors::Status WriteFileAtomic(const std::string& path, std::string_view text, mode_t mode = kFileMode);

}  // namespace fileio
