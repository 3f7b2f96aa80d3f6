#include "cryptoload/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace cryptoload {
namespace {

// OpenSSL 3 keeps this soname for every 3.x release.
constexpr const char* kLibrary = "libcrypto.so.3";

struct Library {
  void* handle = nullptr;
  std::string error;  // why it could not be opened
};

const Library& library() {
  static const Library lib = [] {
    Library l;
    l.handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
      const char* why = dlerror();
      l.error = why ? why : "not found";
    }
    return l;
  }();
  return lib;
}

[[noreturn]] void die(const char* why, const char* name = "") {
  // One write, so the line is not interleaved with anything else on standard error.
  char line[1024];
  int n = std::snprintf(line, sizeof line, "unable to load %s (OpenSSL 3): %s%s\n", kLibrary, why, name);
  if (n > 0) {
    auto len = std::min(static_cast<std::size_t>(n), sizeof line - 1);
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line, len);
  }
  std::exit(1);
}

}  // namespace

Status Load() {
  const Library& lib = library();
  if (!lib.handle) return Fail("unable to load " + std::string(kLibrary) + " (OpenSSL 3): " + lib.error);
  return {};
}

void* Symbol(const char* name) {
  const Library& lib = library();
  if (!lib.handle) die(lib.error.c_str());
  void* sym = dlsym(lib.handle, name);
  if (!sym) die("the library lacks ", name);
  return sym;
}

}  // namespace cryptoload
