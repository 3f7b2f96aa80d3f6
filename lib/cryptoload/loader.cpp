#include "cryptoload/loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace cryptoload {
namespace {

// OpenSSL 3 keeps this soname for every 3.x release.
constexpr const char* kLibrary = "libcrypto.so.3";

[[noreturn]] void die(const std::string& why) {
  std::string line = "unable to load " + std::string(kLibrary) + " (OpenSSL 3): " + why + "\n";
  // One write, so the line is not interleaved with anything else on standard error.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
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
  if (!sym) die(std::string("the library lacks ") + name);
  return sym;
}

}  // namespace cryptoload
