#include "cryptoload/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace cryptoload {
namespace {

// OpenSSL 3 keeps this soname for every 3.x release.
constexpr const char* kLibrary = "libcrypto.so.3";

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

void* library() {
  static void* const handle = [] {
    void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* why = dlerror();
      die(why ? why : "not found");
    }
    return h;
  }();
  return handle;
}

}  // namespace

void* Symbol(const char* name) {
  void* lib = library();
  void* sym = dlsym(lib, name);
  if (!sym) die("the library lacks ", name);
  return sym;
}

}  // namespace cryptoload
