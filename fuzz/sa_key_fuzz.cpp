// Service-account key files come from the operator's disk and the permission-test answers
// from the network: neither may crash the reader, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "https/private_key.h"
#include "identity/key.h"
#include "identity/permissions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = identity::validateSAKey(text);
  if (key) (void)https::ParseRSAPrivateKey(key->token.privateKey);
  (void)https::ParseRSAPrivateKey(text);

  identity::perms answer;
  (void)identity::parseHTTPResponse(https::Response{200, std::string(text), ""}, answer, "testIamPermissions");
  return 0;
}
