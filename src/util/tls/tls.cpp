#include "util/tls/tls.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>

#include "cryptoload/loader.h"
#include "strfmt/strfmt.h"

namespace tls {
namespace {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Serial = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
using Name = std::unique_ptr<X509_NAME, Deleter<X509_NAME_free>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Encoder = std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX_free>>;

constexpr int kKeyBits = 2048;
constexpr std::int64_t kValiditySeconds = std::int64_t{3650} * 24 * 60 * 60;
constexpr std::string_view kOrganisationName = "zelvanorvane";

// The oldest queued OpenSSL error as text; the queue is cleared so that the next call starts
// clean.
std::string opensslError(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// Everything the certificates of one call have in common.
struct Common {
  PKey key;
  Serial serial;
  std::time_t notBefore = 0;
};

Result<Serial> newSerial() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return Fail(opensslError("random source failed"));
  Bignum bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
  if (!bn) return Fail(opensslError("out of memory"));
  Serial serial(BN_to_ASN1_INTEGER(bn.get(), nullptr));
  if (!serial) return Fail(opensslError("out of memory"));
  return serial;
}

Result<PKey> newKey() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                  &EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kKeyBits) <= 0 ||
      EVP_PKEY_generate(ctx.get(), &raw) <= 0) {
    return Fail(opensslError("RSA key generation failed"));
  }
  return PKey(raw);
}

Result<Common> newCommon() {
  Common c;
  c.notBefore = std::time(nullptr);
  auto serial = newSerial();
  if (!serial) return Errorf("failed to generate cert serial number: %s", serial.error());
  c.serial = std::move(*serial);
  auto key = newKey();
  if (!key) return Errorf("failed to generate cert private key: %v", key.error());
  c.key = std::move(*key);
  return c;
}

bool isPrintableString(std::string_view s) {
  for (unsigned char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A subject holding the common name alone, or no attribute at all for an empty name. The
// string type is given explicitly: the multi-byte path would refuse names longer than 64
// bytes, which templates may legitimately pass.
Result<Name> subjectWithCommonName(std::string_view cn) {
  Name name(X509_NAME_new());
  if (!name) return Fail(opensslError("out of memory"));
  int type = isPrintableString(cn) ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
  if (!cn.empty() &&
      X509_NAME_add_entry_by_NID(name.get(), NID_commonName, type, reinterpret_cast<const unsigned char*>(cn.data()),
                                 static_cast<int>(cn.size()), -1, 0) != 1) {
    return Fail(opensslError("invalid common name"));
  }
  return name;
}

Status addExtension(X509* cert, int nid, const char* value) {
  Ext ext(X509V3_EXT_conf_nid(nullptr, nullptr, nid, value));
  if (!ext) return Fail(opensslError("invalid extension"));
  if (X509_add_ext(cert, ext.get(), -1) != 1) return Fail(opensslError("unable to add extension"));
  return {};
}

struct Profile {
  const char* keyUsage;
  const char* extKeyUsage;
  const char* basicConstraints;
};
// Key usage, extended key usage and basic constraints, in the order they are written into
// the certificate. No key identifiers and no alternative names are added.
constexpr Profile kServer{"critical,digitalSignature,keyEncipherment", "serverAuth", "critical,CA:FALSE"};
constexpr Profile kAuthority{"critical,keyCertSign", "clientAuth,serverAuth", "critical,CA:TRUE"};
constexpr Profile kIssued{"critical,keyCertSign", "clientAuth,serverAuth", "critical,CA:FALSE"};

Result<Cert> buildCert(const Common& c, const X509_NAME* subject, const X509_NAME* issuer, const Profile& profile) {
  Cert cert(X509_new());
  if (!cert) return Fail(opensslError("out of memory"));
  X509* x = cert.get();
  if (X509_set_version(x, X509_VERSION_3) != 1 || X509_set_serialNumber(x, c.serial.get()) != 1 ||
      X509_set_subject_name(x, subject) != 1 || X509_set_issuer_name(x, issuer) != 1 ||
      X509_set_pubkey(x, c.key.get()) != 1) {
    return Fail(opensslError("unable to fill certificate"));
  }
  if (!ASN1_TIME_set(X509_getm_notBefore(x), c.notBefore) ||
      !ASN1_TIME_set(X509_getm_notAfter(x), c.notBefore + kValiditySeconds)) {
    return Fail(opensslError("unable to set validity"));
  }
  for (auto [nid, value] : {std::pair{NID_key_usage, profile.keyUsage}, std::pair{NID_ext_key_usage, profile.extKeyUsage},
                            std::pair{NID_basic_constraints, profile.basicConstraints}}) {
    if (auto st = addExtension(x, nid, value); !st) return std::unexpected(st.error());
  }
  if (X509_sign(x, c.key.get(), EVP_sha256()) <= 0) return Fail(opensslError("unable to sign certificate"));
  return cert;
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, n > 0 ? static_cast<size_t>(n) : 0);
}

// PKCS #1 RSAPrivateKey in a PEM block labelled "RSA PRIVATE KEY".
Result<std::string> keyPEM(EVP_PKEY* key) {
  Encoder enc(OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr));
  Bio bio(BIO_new(BIO_s_mem()));
  if (!enc || !bio || OSSL_ENCODER_CTX_get_num_encoders(enc.get()) == 0 || OSSL_ENCODER_to_bio(enc.get(), bio.get()) != 1) {
    return Fail(opensslError("unable to encode private key"));
  }
  return bioText(bio.get());
}

Result<std::string> certPEM(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return Fail(opensslError("unable to encode certificate"));
  return bioText(bio.get());
}

}  // namespace

Result<SSLInfo> NewSelfSignedCert() {
  if (auto st = cryptoload::Load(); !st) return std::unexpected(st.error());
  auto common = newCommon();
  if (!common) return std::unexpected(common.error());
  auto subject = subjectWithCommonName(kOrganisationName);
  if (!subject) return Errorf("failed to create certificate: %v", subject.error());
  auto cert = buildCert(*common, subject->get(), subject->get(), kServer);
  if (!cert) return Errorf("failed to create certificate: %v", cert.error());
  auto key = keyPEM(common->key.get());
  if (!key) return Errorf("failed to create certificate: %v", key.error());
  auto pem = certPEM(cert->get());
  if (!pem) return Errorf("failed to create certificate: %v", pem.error());
  return SSLInfo{std::move(*key), std::move(*pem)};
}

Result<CAAndCertInfo> NewSelfSignedCAAndCert(const std::string& commonName) {
  if (auto st = cryptoload::Load(); !st) return std::unexpected(st.error());
  auto common = newCommon();
  if (!common) return std::unexpected(common.error());
  auto caSubject = subjectWithCommonName(kOrganisationName);
  if (!caSubject) return Errorf("failed to create cert: %v", caSubject.error());
  auto ca = buildCert(*common, caSubject->get(), caSubject->get(), kAuthority);
  if (!ca) return Errorf("failed to create cert: %v", ca.error());
  auto caKey = keyPEM(common->key.get());
  if (!caKey) return Errorf("failed to create cert: %v", caKey.error());
  auto caPem = certPEM(ca->get());
  if (!caPem) return Errorf("failed to create cert: %v", caPem.error());

  auto subject = subjectWithCommonName(commonName);
  if (!subject) return Errorf("failed to create cert: %v", subject.error());
  auto issued = buildCert(*common, subject->get(), X509_get_subject_name(ca->get()), kIssued);
  if (!issued) return Errorf("failed to create cert: %v", issued.error());
  auto issuedKey = keyPEM(common->key.get());
  if (!issuedKey) return Errorf("failed to create cert: %v", issuedKey.error());
  auto issuedPem = certPEM(issued->get());
  if (!issuedPem) return Errorf("failed to create cert: %v", issuedPem.error());
  return CAAndCertInfo{std::move(*caKey), std::move(*caPem), SSLInfo{std::move(*issuedKey), std::move(*issuedPem)}};
}

}  // namespace tls
