#include "https/curl_api.h"

#include <dlfcn.h>

#include <string>

namespace https {
namespace {

// The soname of libcurl 7.x and 8.x; the ABI has not changed since 7.16.
constexpr const char* kLibrary = "libcurl.so.4";

struct Loaded {
  CurlApi api{};
  std::string error;
};

template <typename Fn>
bool lookup(void* lib, const char* name, Fn*& out, std::string& error) {
  void* sym = dlsym(lib, name);
  if (!sym) {
    error = std::string(kLibrary) + " lacks " + name;
    return false;
  }
  out = reinterpret_cast<Fn*>(sym);
  return true;
}

Loaded load() {
  Loaded l;
  // RTLD_LOCAL keeps libcurl's own dependencies (another OpenSSL among them) out of the
  // global symbol scope.
  void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    l.error = why ? why : std::string(kLibrary) + ": cannot be loaded";
    return l;
  }
  CurlApi& a = l.api;
  bool ok = lookup(lib, "curl_global_init", a.global_init, l.error) &&
            lookup(lib, "curl_easy_init", a.easy_init, l.error) &&
            lookup(lib, "curl_easy_setopt", a.easy_setopt, l.error) &&
            lookup(lib, "curl_easy_perform", a.easy_perform, l.error) &&
            lookup(lib, "curl_easy_getinfo", a.easy_getinfo, l.error) &&
            lookup(lib, "curl_easy_cleanup", a.easy_cleanup, l.error) &&
            lookup(lib, "curl_easy_strerror", a.easy_strerror, l.error) &&
            lookup(lib, "curl_slist_append", a.slist_append, l.error) &&
            lookup(lib, "curl_slist_free_all", a.slist_free_all, l.error);
  if (!ok) return l;
  if (CURLcode rc = a.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    l.error = std::string(kLibrary) + ": initialisation failed: " + a.easy_strerror(rc);
  }
  return l;
}

}  // namespace

Result<const CurlApi*> LoadCurl() {
  static const Loaded loaded = load();  // thread-safe, once
  if (!loaded.error.empty()) return Fail("HTTPS support unavailable: " + loaded.error);
  return &loaded.api;
}

}  // namespace https
