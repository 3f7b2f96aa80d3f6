#include "cryptoload/crypto.h"

namespace cryptoload {
namespace {

// OpenSSL 3 keeps this soname for every 3.x release.
constexpr const char* kLibrary = "libcrypto.so.3";

}  // namespace

Result<Crypto> Open(const std::string& soname) {
  auto crypto = dynload::Load<Crypto>(soname);
  if (!crypto) return Fail("unable to load " + soname + " (OpenSSL 3): " + crypto.error().message);
  return crypto;
}

Result<const Crypto*> Load() {
  static const Result<Crypto> loaded = Open(kLibrary);  // thread-safe, once
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace cryptoload
