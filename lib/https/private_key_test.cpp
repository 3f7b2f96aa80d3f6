#include "https/private_key.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>

#include "https/https_fixture_test.h"

namespace https {
namespace {

// The DER bytes of a PEM text, decoded with OpenSSL's own reader.
std::string derOf(const std::string& pem) {
  auto parsed = ParseRSAPrivateKey(pem);
  if (!parsed) return {};
  unsigned char* der = nullptr;
  int len = i2d_PrivateKey(parsed->get(), &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

TEST(ParseRSAPrivateKeyTest, AcceptedForms) {
  const std::string pkcs8 = ReadFixture("sa-key.pem");
  const std::string pkcs1 = ReadFixture("sa-key-pkcs1.pem");
  ASSERT_FALSE(pkcs8.empty());
  const std::pair<std::string, std::string> cases[] = {
      {"PKCS #8 PEM", pkcs8},
      {"PKCS #1 PEM", pkcs1},
      {"PEM after other text", "key follows\n" + pkcs8},
      {"first of two blocks", pkcs1 + ReadFixture("ec-key.pem")},
      {"DER without PEM", derOf(pkcs1)},
  };
  for (const auto& [name, text] : cases) {
    auto key = ParseRSAPrivateKey(text);
    ASSERT_TRUE(key.has_value()) << name << ": " << key.error().message;
    EXPECT_TRUE(EVP_PKEY_is_a(key->get(), "RSA")) << name;
    EXPECT_EQ(EVP_PKEY_get_bits(key->get()), 2048) << name;
  }
}

TEST(ParseRSAPrivateKeyTest, RefusedFormsNeverQuoteTheText) {
  std::string pkcs8 = ReadFixture("sa-key.pem");
  std::string broken = pkcs8;
  broken[100] = '!';
  const std::string notPem = "neither a PEM block nor DER in PKCS #8 or PKCS #1 form";
  const std::pair<std::string, std::string> cases[] = {
      {"", "private key is " + notPem},
      {"garbage", "private key is " + notPem},
      {broken, "private key is " + notPem},
      {pkcs8.substr(0, 300), "private key is " + notPem},
      {ReadFixture("ec-key.pem"), "private key is not an RSA key"},
  };
  for (const auto& [text, message] : cases) {
    auto key = ParseRSAPrivateKey(text);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().message, message);
  }
}

}  // namespace
}  // namespace https
