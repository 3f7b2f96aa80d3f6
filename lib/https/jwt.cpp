#include "https/jwt.h"

#include <string>

#include "cryptoload/crypto.h"
#include "dynload/dynload.h"
#include "https/private_key.h"
#include "json/writer.h"

namespace https {
namespace {

using cryptoload::Crypto;

// How long the signed assertion is good for.
constexpr long long kLifetimeSeconds = 3600;

errors::Result<std::string> signRS256(const Crypto* crypto, EVP_PKEY* key, std::string_view input) {
  dynload::Owned<EVP_MD_CTX, &Crypto::EVP_MD_CTX_free> ctx(crypto->EVP_MD_CTX_new(), {crypto});
  std::size_t len = 0;
  std::string sig;
  bool ok = ctx && crypto->EVP_DigestSignInit(ctx.get(), nullptr, crypto->EVP_sha256(), nullptr, key) == 1 &&
            crypto->EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(input.data()),
                                   input.size()) == 1;
  if (ok) {
    sig.resize(len);
    ok = crypto->EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                                reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    sig.resize(len);
  }
  crypto->ERR_clear_error();
  if (!ok) return errors::Fail("unable to sign the token request");
  return sig;
}

}  // namespace

std::string Base64URL(std::string_view data) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                 static_cast<unsigned char>(data[i + 2]);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    out += alphabet[v & 63];
  }
  if (i + 1 == data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
  } else if (i + 2 == data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
  }
  return out;
}

errors::Result<std::string> SignAssertion(const JWTConfig& config, std::chrono::system_clock::time_point now) {
  auto crypto = cryptoload::Load();
  if (!crypto) return std::unexpected(crypto.error());
  auto key = ParseRSAPrivateKey(config.privateKey);
  if (!key) return std::unexpected(key.error());

  std::string header = R"({"alg":"RS256","typ":"JWT")";
  if (!config.privateKeyID.empty()) header += ",\"kid\":" + json::Quote(config.privateKeyID);
  header += '}';

  std::string scope;
  for (const auto& s : config.scopes) {
    if (!scope.empty()) scope += ' ';
    scope += s;
  }
  // Issued a little in the past so that a token service whose clock runs behind still
  // accepts the assertion.
  auto iat = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - 10;
  std::string claims = "{\"iss\":" + json::Quote(config.email) + ",\"scope\":" + json::Quote(scope) +
                       ",\"aud\":" + json::Quote(config.tokenURL) + ",\"iat\":" + std::to_string(iat) +
                       ",\"exp\":" + std::to_string(iat + kLifetimeSeconds) + "}";

  std::string input = Base64URL(header) + "." + Base64URL(claims);
  auto sig = signRS256(*crypto, key->get(), input);
  if (!sig) return std::unexpected(sig.error());
  return input + "." + Base64URL(*sig);
}

}  // namespace https
