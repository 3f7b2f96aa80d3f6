#include "util/tls/tls.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace tls {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

CertPtr parseCert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  CertPtr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return cert;
}

KeyPtr parseKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  KeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return key;
}

std::string serialHex(X509* cert) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  char* hex = BN_bn2hex(bn);
  std::string out = hex;
  OPENSSL_free(hex);
  BN_free(bn);
  return out;
}

int serialBits(X509* cert) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
  int bits = BN_num_bits(bn);
  int negative = BN_is_negative(bn);
  BN_free(bn);
  return negative ? -1 : bits;
}

std::string subjectText(X509* cert) {
  char buf[256];
  X509_NAME_oneline(X509_get_subject_name(cert), buf, sizeof buf);
  return buf;
}

// The extensions as (short name, critical) in certificate order.
std::vector<std::pair<std::string, bool>> extensions(X509* cert) {
  std::vector<std::pair<std::string, bool>> out;
  for (int i = 0; i < X509_get_ext_count(cert); ++i) {
    X509_EXTENSION* ext = X509_get_ext(cert, i);
    out.emplace_back(OBJ_nid2sn(OBJ_obj2nid(X509_EXTENSION_get_object(ext))), X509_EXTENSION_get_critical(ext) == 1);
  }
  return out;
}

std::vector<int> extKeyUsages(X509* cert) {
  std::vector<int> out;
  auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr));
  for (int i = 0; eku && i < sk_ASN1_OBJECT_num(eku); ++i) out.push_back(OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, i)));
  EXTENDED_KEY_USAGE_free(eku);
  return out;
}

struct Constraints {
  bool present;
  bool ca;
  bool pathLen;
};
Constraints basicConstraints(X509* cert) {
  auto* bc = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(cert, NID_basic_constraints, nullptr, nullptr));
  if (!bc) return {false, false, false};
  Constraints out{true, bc->ca != 0, bc->pathlen != nullptr};
  BASIC_CONSTRAINTS_free(bc);
  return out;
}

// Seconds from notBefore to notAfter, and notBefore as a time_t.
std::pair<long, std::time_t> validity(X509* cert) {
  int days = 0, secs = 0;
  ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert), X509_get0_notAfter(cert));
  std::tm tm{};
  ASN1_TIME_to_tm(X509_get0_notBefore(cert), &tm);
  return {static_cast<long>(days) * 86400 + secs, timegm(&tm)};
}

void expectRSA2048(EVP_PKEY* key) {
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
  BIGNUM* e = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e), 1);
  EXPECT_EQ(BN_get_word(e), 65537u);
  BN_free(e);
}

constexpr long kTenYears = 3650L * 86400;

// Calls make once for the whole suite and notes the seconds around the call.
template <auto make>
class OneCallTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    before_ = std::time(nullptr);
    auto info = make();
    after_ = std::time(nullptr);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    info_ = *info;
  }
  static inline typename decltype(make())::value_type info_;
  static inline std::time_t before_, after_;
};

using SelfSignedCertTest = OneCallTest<&NewSelfSignedCert>;

TEST_F(SelfSignedCertTest, PEMBlocksArePKCS1KeyAndCertificate) {
  EXPECT_TRUE(info_.Key.starts_with("-----BEGIN RSA PRIVATE KEY-----\n")) << info_.Key;
  EXPECT_TRUE(info_.Key.ends_with("-----END RSA PRIVATE KEY-----\n"));
  EXPECT_TRUE(info_.Cert.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(info_.Cert.ends_with("-----END CERTIFICATE-----\n"));
  // Body lines are 64 characters except the last.
  EXPECT_EQ(info_.Cert.find('\n', 28) - 28, 64u);
}

TEST_F(SelfSignedCertTest, VerifiesAgainstItselfWithItsOwnKey) {
  CertPtr cert = parseCert(info_.Cert);
  KeyPtr key = parseKey(info_.Key);
  ASSERT_TRUE(cert && key);
  expectRSA2048(key.get());
  EXPECT_EQ(X509_get_version(cert.get()), X509_VERSION_3);
  EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);
  EXPECT_EQ(X509_verify(cert.get(), key.get()), 1);
  EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(cert.get())), 0);
  EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);
  EXPECT_EQ(subjectText(cert.get()), "/CN=zelvanorvane");
  int bits = serialBits(cert.get());
  EXPECT_GE(bits, 0);
  EXPECT_LE(bits, 128);
}

TEST_F(SelfSignedCertTest, ServerProfileWithoutSANOrKeyIdentifiers) {
  CertPtr cert = parseCert(info_.Cert);
  ASSERT_TRUE(cert);
  using Ext = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(extensions(cert.get()), (Ext{{"keyUsage", true}, {"extendedKeyUsage", false}, {"basicConstraints", true}}));
  EXPECT_EQ(X509_get_key_usage(cert.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT));
  EXPECT_EQ(extKeyUsages(cert.get()), std::vector<int>{NID_server_auth});
  Constraints bc = basicConstraints(cert.get());
  EXPECT_TRUE(bc.present);
  EXPECT_FALSE(bc.ca);
  EXPECT_EQ(X509_check_ca(cert.get()), 0);
}

TEST_F(SelfSignedCertTest, ValidFromTheSecondOfTheCallForExactlyTenYears) {
  CertPtr cert = parseCert(info_.Cert);
  ASSERT_TRUE(cert);
  auto [span, notBefore] = validity(cert.get());
  EXPECT_EQ(span, kTenYears);
  EXPECT_GE(notBefore, before_);
  EXPECT_LE(notBefore, after_);
}

TEST_F(SelfSignedCertTest, EveryCallMakesNewKeySerialAndCertificate) {
  auto second = NewSelfSignedCert();
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_NE(second->Key, info_.Key);
  EXPECT_NE(second->Cert, info_.Cert);
  CertPtr a = parseCert(info_.Cert), b = parseCert(second->Cert);
  EXPECT_NE(serialHex(a.get()), serialHex(b.get()));
}

errors::Result<CAAndCertInfo> newRuntimeCAAndCert() { return NewSelfSignedCAAndCert("zelvan-runtime.example"); }
using CAAndCertTest = OneCallTest<&newRuntimeCAAndCert>;

TEST_F(CAAndCertTest, IssuedCertificateVerifiesAgainstTheCA) {
  CertPtr ca = parseCert(info_.Cert), issued = parseCert(info_.SSLInfo.Cert);
  ASSERT_TRUE(ca && issued);
  KeyPtr caPublic(X509_get_pubkey(ca.get()));
  EXPECT_EQ(X509_verify(ca.get(), caPublic.get()), 1);
  EXPECT_EQ(X509_verify(issued.get(), caPublic.get()), 1);
  EXPECT_EQ(X509_check_issued(ca.get(), issued.get()), X509_V_OK);
  EXPECT_EQ(subjectText(ca.get()), "/CN=zelvanorvane");
  EXPECT_EQ(subjectText(issued.get()), "/CN=zelvan-runtime.example");
  EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(issued.get()), X509_get_subject_name(ca.get())), 0);
}

TEST_F(CAAndCertTest, BothShareSerialValidityAndKey) {
  CertPtr ca = parseCert(info_.Cert), issued = parseCert(info_.SSLInfo.Cert);
  ASSERT_TRUE(ca && issued);
  EXPECT_EQ(serialHex(ca.get()), serialHex(issued.get()));
  EXPECT_EQ(info_.SSLInfo.Key, info_.Key);
  KeyPtr key = parseKey(info_.Key);
  expectRSA2048(key.get());
  EXPECT_EQ(X509_check_private_key(ca.get(), key.get()), 1);
  EXPECT_EQ(X509_check_private_key(issued.get(), key.get()), 1);
  auto [caSpan, caFrom] = validity(ca.get());
  auto [span, from] = validity(issued.get());
  EXPECT_EQ(caSpan, kTenYears);
  EXPECT_EQ(span, kTenYears);
  EXPECT_EQ(from, caFrom);
  EXPECT_GE(from, before_);
  EXPECT_LE(from, after_);
}

TEST_F(CAAndCertTest, ExtensionsOfCAAndIssuedCertificate) {
  CertPtr ca = parseCert(info_.Cert), issued = parseCert(info_.SSLInfo.Cert);
  ASSERT_TRUE(ca && issued);
  using Ext = std::vector<std::pair<std::string, bool>>;
  const Ext expected{{"keyUsage", true}, {"extendedKeyUsage", false}, {"basicConstraints", true}};
  const std::vector<int> clientThenServer{NID_client_auth, NID_server_auth};
  struct Case {
    const char* name;
    X509* cert;
    bool isCA;
  };
  for (const Case& c : {Case{"ca", ca.get(), true}, Case{"issued", issued.get(), false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extensions(c.cert), expected);
    EXPECT_EQ(X509_get_key_usage(c.cert), static_cast<uint32_t>(KU_KEY_CERT_SIGN));
    EXPECT_EQ(extKeyUsages(c.cert), clientThenServer);
    Constraints bc = basicConstraints(c.cert);
    EXPECT_TRUE(bc.present);
    EXPECT_EQ(bc.ca, c.isCA);
    EXPECT_FALSE(bc.pathLen);
  }
}

TEST(CAAndCert, EmptyCommonNameGivesEmptySubject) {
  auto info = NewSelfSignedCAAndCert("");
  ASSERT_TRUE(info.has_value()) << info.error().message;
  CertPtr issued = parseCert(info->SSLInfo.Cert);
  ASSERT_TRUE(issued);
  EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(issued.get())), 0);
  CertPtr ca = parseCert(info->Cert);
  EXPECT_EQ(X509_verify(issued.get(), X509_get0_pubkey(ca.get())), 1);
}

}  // namespace
}  // namespace tls
