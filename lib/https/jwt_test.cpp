#include "https/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "https/https_fixture_test.h"

namespace https {
namespace {

using json = nlohmann::json;

std::string base64URLDecode(std::string s) {
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4) s += '=';
  std::string out(s.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n) - (s.ends_with("==") ? 2 : s.ends_with("=") ? 1 : 0));
  return out;
}

bool verifiesWithPublicKey(const std::string& input, const std::string& signature) {
  std::string pem = ReadFixture("sa-pub.pem");
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* pub = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = pub && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, pub) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pub);
  return ok;
}

JWTConfig config() {
  return {"sa@proj.iam.orvane.example", ReadFixture("sa-key.pem"), "kid-123",
          {"https://scope.example/a", "https://scope.example/b"}, "https://oauth2.orvane.example/token"};
}

TEST(SignAssertionTest, HeaderClaimsAndSignature) {
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  auto jwt = SignAssertion(config(), now);
  ASSERT_TRUE(jwt.has_value()) << jwt.error().message;
  auto first = jwt->find('.');
  auto second = jwt->find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(jwt->find_first_of("+/=", 0), std::string::npos);

  json header = json::parse(base64URLDecode(jwt->substr(0, first)));
  EXPECT_EQ(header, json({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "kid-123"}}));
  json claims = json::parse(base64URLDecode(jwt->substr(first + 1, second - first - 1)));
  EXPECT_EQ(claims, json({{"iss", "sa@proj.iam.orvane.example"},
                          {"scope", "https://scope.example/a https://scope.example/b"},
                          {"aud", "https://oauth2.orvane.example/token"},
                          {"iat", 1699999990},
                          {"exp", 1700003590}}));
  EXPECT_TRUE(verifiesWithPublicKey(jwt->substr(0, second), base64URLDecode(jwt->substr(second + 1))));
  // The same input signed twice gives the same token (RSASSA-PKCS1-v1_5 is deterministic),
  // and a changed claim does not verify with the old signature.
  EXPECT_EQ(*SignAssertion(config(), now), *jwt);
  EXPECT_FALSE(verifiesWithPublicKey(jwt->substr(0, second) + "x", base64URLDecode(jwt->substr(second + 1))));
}

TEST(SignAssertionTest, EmptyKeyIDIsLeftOutAndPKCS1KeysSignToo) {
  JWTConfig c = config();
  c.privateKeyID.clear();
  c.privateKey = ReadFixture("sa-key-pkcs1.pem");
  auto jwt = SignAssertion(c, std::chrono::system_clock::now());
  ASSERT_TRUE(jwt.has_value()) << jwt.error().message;
  EXPECT_EQ(json::parse(base64URLDecode(jwt->substr(0, jwt->find('.')))), json({{"alg", "RS256"}, {"typ", "JWT"}}));
}

TEST(SignAssertionTest, UnreadableKeyFails) {
  JWTConfig c = config();
  c.privateKey = "-----BEGIN PRIVATE KEY-----\nnot base64\n-----END PRIVATE KEY-----\n";
  auto jwt = SignAssertion(c, std::chrono::system_clock::now());
  ASSERT_FALSE(jwt.has_value());
  EXPECT_EQ(jwt.error().message, "private key is neither a PEM block nor DER in PKCS #8 or PKCS #1 form");
}

TEST(Base64URLTest, RFC4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg"},          {"fo", "Zm8"},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64URL(in), out) << in;
}

}  // namespace
}  // namespace https
