#include "tmpl/encoded_names.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace tmpl {
namespace {

constexpr std::size_t kNameBytes = 15;
constexpr std::size_t kShaDigits = 7;

// The first seven lower-case hex digits of the SHA-256 digest of text.
std::string shortSha(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 of a memory buffer cannot fail short of memory exhaustion; a wrong name here
  // would silently address other deployments, so stop rather than print one.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 4) std::abort();
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; out.size() < kShaDigits; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xf];
  }
  out.resize(kShaDigits);
  return out;
}

}  // namespace

std::string OrgScopeEncodedName(std::string_view org) {
  return std::string(org.substr(0, kNameBytes)) + "-" + shortSha(org);
}

std::string EnvScopeEncodedName(std::string_view org, std::string_view env) {
  std::string joined = std::string(org) + ":" + std::string(env);
  return std::string(org.substr(0, kNameBytes)) + "-" + std::string(env.substr(0, kNameBytes)) + "-" +
         shortSha(joined);
}

}  // namespace tmpl
