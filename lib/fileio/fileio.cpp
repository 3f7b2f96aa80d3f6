#include "fileio/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>

#include "fileio/unique_fd.h"
#include "strfmt/strfmt.h"

namespace fileio {
namespace {

using strfmt::ErrnoText;

int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// How many names a new temporary file tries before giving up; each clash is another writer's
// file or a leftover, so more than a few means something else is wrong.
constexpr int kTemporaryNameAttempts = 100;

// Creates a new file next to path, of a name that no entry had: "<dir>/.<base>.<pid>-<n>-<random>".
// Its name is returned in temporary.
UniqueFd createTemporary(const std::string& path, mode_t mode, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::random_device random;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = strfmt::Sprintf("%s.%s.%d-%d-%x", dir, base, ::getpid(), counter++, random());
    UniqueFd fd(openRetrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (fd.get() >= 0 || errno != EEXIST) return fd;
  }
  return UniqueFd{};  // errno is still EEXIST
}

const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "named pipe";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISSOCK(mode)) return "socket";
  return "special file";
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    (void)reset();  // a close error has no one to go to here
    fd_ = o.release();
  }
  return *this;
}

errors::Status UniqueFd::reset() {
  if (fd_ < 0) return {};
  int fd = release();
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return errors::Fail(ErrnoText(errno));
  return {};
}

errors::Result<std::string> ReadFile(const std::string& path, std::size_t maxBytes) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer; the file's kind is only
  // known once it is open, and judging the open descriptor leaves no gap for a swap.
  UniqueFd fd(openRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return errors::Errorf("open %s: %s", path, ErrnoText(errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return errors::Errorf("stat %s: %s", path, ErrnoText(errno));
  if (S_ISDIR(st.st_mode)) return errors::Errorf("read %s: %s", path, ErrnoText(EISDIR));
  if (!S_ISREG(st.st_mode)) return errors::Errorf("read %s: not a regular file (%s)", path, kindOf(st.st_mode));
  auto tooLarge = [&] { return errors::Errorf("read %s: file is larger than the limit of %d bytes", path, maxBytes); };
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return tooLarge();

  // The size is only a hint: a file may grow while it is read, and some report none.
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (data.size() <= maxBytes) {
    std::size_t want = std::min(sizeof buf, maxBytes + 1 - data.size());
    ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Errorf("read %s: %s", path, ErrnoText(errno));
    }
    if (n == 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return tooLarge();
}

errors::Status WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errors::Fail(ErrnoText(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

errors::Status WriteFileAtomic(const std::string& path, std::string_view text, mode_t mode) {
  std::string temporary;
  UniqueFd fd = createTemporary(path, mode, temporary);
  if (fd.get() < 0) return errors::Errorf("open %s: %s", path, ErrnoText(errno));
  auto fail = [&](std::string_view op, const std::string& reason) {
    (void)fd.reset();
    ::unlink(temporary.c_str());
    return errors::Errorf("%s %s: %s", op, path, reason);
  };
  if (auto st = WriteAll(fd.get(), text); !st) return fail("write", st.error().message);
  // Without it a crash soon after the rename could leave the new name on an empty file.
  if (::fsync(fd.get()) != 0) return fail("sync", ErrnoText(errno));
  if (auto st = fd.reset(); !st) return fail("close", st.error().message);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("rename", ErrnoText(errno));
  return {};
}

errors::Result<std::vector<DirEntry>> ReadDir(const std::string& path) {
  // O_NONBLOCK as in ReadFile: a named pipe in place of the directory fails below instead.
  UniqueFd fd(openRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return errors::Errorf("open %s: %s", path, ErrnoText(errno));
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return errors::Errorf("readdirent %s: %s", path, ErrnoText(errno));
  fd.release();  // closedir closes it
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) {
        int err = errno;
        ::closedir(dir);
        return errors::Errorf("readdirent %s: %s", path, ErrnoText(err));
      }
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir;
    if (e->d_type != DT_UNKNOWN) {
      isDir = e->d_type == DT_DIR;
    } else {
      struct stat st{};
      isDir = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::move(name), isDir});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace fileio
