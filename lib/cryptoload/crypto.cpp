#include "cryptoload/crypto.h"

namespace cryptoload {
namespace {

// OpenSSL 3 keeps this soname for every 3.x release.
constexpr char kLibrary[] = "libcrypto.so.3";

}  // namespace

errors::Result<Crypto> Open(const std::string& soname) {
  auto crypto = dynload::Load<Crypto>(soname);
  if (!crypto) return errors::Fail("unable to load " + soname + " (OpenSSL 3): " + crypto.error().message);
  return crypto;
}

errors::Result<const Crypto*> Load() { return dynload::Once<&Open, kLibrary>(); }

}  // namespace cryptoload
