#include "https/private_key.h"

#include <climits>
#include <string>

namespace https {
namespace {

using cryptoload::Crypto;

// The DER bytes of the first PEM block; empty when there is none.
std::string firstPemBlock(const Crypto* crypto, std::string_view text) {
  dynload::Owned<BIO, &Crypto::BIO_free> bio(crypto->BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                             {crypto});
  if (!bio) return {};
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  std::string der;
  if (crypto->PEM_read_bio(bio.get(), &name, &header, &data, &len) == 1 && len > 0) {
    der.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len));
  }
  crypto->CRYPTO_free(name, OPENSSL_FILE, OPENSSL_LINE);
  crypto->CRYPTO_free(header, OPENSSL_FILE, OPENSSL_LINE);
  if (data) crypto->CRYPTO_clear_free(data, static_cast<std::size_t>(len), OPENSSL_FILE, OPENSSL_LINE);
  return der;
}

PrivateKey fromPKCS8(const Crypto* crypto, const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  PKCS8_PRIV_KEY_INFO* info = crypto->d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (!info) return PrivateKey(nullptr, {crypto});
  PrivateKey key(crypto->EVP_PKCS82PKEY(info), {crypto});
  crypto->PKCS8_PRIV_KEY_INFO_free(info);
  return key;
}

PrivateKey fromPKCS1(const Crypto* crypto, const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return PrivateKey(crypto->d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())), {crypto});
}

}  // namespace

errors::Result<PrivateKey> ParseRSAPrivateKey(std::string_view text) {
  auto loaded = cryptoload::Load();
  if (!loaded) return std::unexpected(loaded.error());
  const Crypto* crypto = *loaded;
  if (text.size() > INT_MAX) return errors::Fail("private key is too large");
  std::string der = firstPemBlock(crypto, text);
  if (der.empty()) der.assign(text);
  PrivateKey key = fromPKCS8(crypto, der);
  if (!key) key = fromPKCS1(crypto, der);
  crypto->OPENSSL_cleanse(der.data(), der.size());
  // A failed attempt leaves entries on OpenSSL's error queue; they must not leak into
  // whatever OpenSSL call comes next.
  crypto->ERR_clear_error();
  if (!key) return errors::Fail("private key is neither a PEM block nor DER in PKCS #8 or PKCS #1 form");
  if (!crypto->EVP_PKEY_is_a(key.get(), "RSA")) return errors::Fail("private key is not an RSA key");
  return key;
}

}  // namespace https
