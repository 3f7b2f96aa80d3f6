#include "tmpl/encoded_names.h"

#include "tmpl/sha256.h"

namespace tmpl {
namespace {

constexpr std::size_t kNameBytes = 15;
constexpr std::size_t kShaDigits = 7;

// The first seven lower-case hex digits of the SHA-256 digest of text.
std::string shortSha(std::string_view text) {
  auto digest = Sha256(text);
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
