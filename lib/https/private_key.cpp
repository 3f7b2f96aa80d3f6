#include "https/private_key.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "cryptoload/loader.h"

#include <climits>
#include <string>

namespace https {
namespace {

struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};

// The DER bytes of the first PEM block; empty when there is none.
std::string firstPemBlock(std::string_view text) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return {};
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  std::string der;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &len) == 1 && len > 0) {
    der.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
  }
  OPENSSL_free(name);
  OPENSSL_free(header);
  if (data) OPENSSL_clear_free(data, static_cast<std::size_t>(len));
  return der;
}

PrivateKey fromPKCS8(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (!info) return nullptr;
  PrivateKey key(EVP_PKCS82PKEY(info));
  PKCS8_PRIV_KEY_INFO_free(info);
  return key;
}

PrivateKey fromPKCS1(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return PrivateKey(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
}

}  // namespace

Result<PrivateKey> ParseRSAPrivateKey(std::string_view text) {
  if (auto st = cryptoload::Load(); !st) return std::unexpected(st.error());
  if (text.size() > INT_MAX) return Fail("private key is too large");
  std::string der = firstPemBlock(text);
  if (der.empty()) der.assign(text);
  PrivateKey key = fromPKCS8(der);
  if (!key) key = fromPKCS1(der);
  OPENSSL_cleanse(der.data(), der.size());
  // A failed attempt leaves entries on OpenSSL's error queue; they must not leak into
  // whatever OpenSSL call comes next.
  ERR_clear_error();
  if (!key) return Fail("private key is neither a PEM block nor DER in PKCS #8 or PKCS #1 form");
  if (!EVP_PKEY_is_a(key.get(), "RSA")) return Fail("private key is not an RSA key");
  return key;
}

}  // namespace https
