#include "util/tls/tls.h"

#include <openssl/core_names.h>

#include <cstdint>
#include <ctime>
#include <string_view>

#include "cryptoload/crypto.h"
#include "dynload/dynload.h"
#include "strfmt/strfmt.h"

namespace tls {
namespace {

using cryptoload::Crypto;
using PKey = dynload::Owned<EVP_PKEY, &Crypto::EVP_PKEY_free>;
using Cert = dynload::Owned<X509, &Crypto::X509_free>;
using Serial = dynload::Owned<ASN1_INTEGER, &Crypto::ASN1_INTEGER_free>;
using Name = dynload::Owned<X509_NAME, &Crypto::X509_NAME_free>;
using Ext = dynload::Owned<X509_EXTENSION, &Crypto::X509_EXTENSION_free>;
using Bio = dynload::Owned<BIO, &Crypto::BIO_free_all>;
using Bignum = dynload::Owned<BIGNUM, &Crypto::BN_free>;
using Encoder = dynload::Owned<OSSL_ENCODER_CTX, &Crypto::OSSL_ENCODER_CTX_free>;
using KeyContext = dynload::Owned<EVP_PKEY_CTX, &Crypto::EVP_PKEY_CTX_free>;

constexpr int kKeyBits = 2048;
constexpr std::int64_t kValiditySeconds = std::int64_t{3650} * 24 * 60 * 60;
constexpr std::string_view kOrganisationName = "zelvanorvane";

// The oldest queued OpenSSL error as text; the queue is cleared so that the next call starts
// clean.
std::string opensslError(const Crypto* crypto, std::string_view fallback) {
  unsigned long code = crypto->ERR_get_error();
  crypto->ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char buf[256];
  crypto->ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

// Everything the certificates of one call have in common, and the library that makes them.
struct Common {
  const Crypto* crypto = nullptr;
  PKey key;
  Serial serial;
  std::time_t notBefore = 0;
};

errors::Result<Serial> newSerial(const Crypto* crypto) {
  unsigned char bytes[16];
  if (crypto->RAND_bytes(bytes, sizeof bytes) != 1) return errors::Fail(opensslError(crypto, "random source failed"));
  Bignum bn(crypto->BN_bin2bn(bytes, sizeof bytes, nullptr), {crypto});
  if (!bn) return errors::Fail(opensslError(crypto, "out of memory"));
  Serial serial(crypto->BN_to_ASN1_INTEGER(bn.get(), nullptr), {crypto});
  if (!serial) return errors::Fail(opensslError(crypto, "out of memory"));
  return serial;
}

errors::Result<PKey> newKey(const Crypto* crypto) {
  KeyContext ctx(crypto->EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), {crypto});
  EVP_PKEY* raw = nullptr;
  if (!ctx || crypto->EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      crypto->EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kKeyBits) <= 0 ||
      crypto->EVP_PKEY_generate(ctx.get(), &raw) <= 0) {
    return errors::Fail(opensslError(crypto, "RSA key generation failed"));
  }
  return PKey(raw, {crypto});
}

// Opens the library and makes the key and serial number of one call.
errors::Result<Common> newCommon() {
  auto loaded = cryptoload::Load();
  if (!loaded) return std::unexpected(loaded.error());
  const Crypto* crypto = *loaded;
  Common c{.crypto = crypto};
  c.notBefore = std::time(nullptr);
  auto serial = newSerial(crypto);
  if (!serial) return errors::Errorf("failed to generate cert serial number: %s", serial.error());
  c.serial = std::move(*serial);
  auto key = newKey(crypto);
  if (!key) return errors::Errorf("failed to generate cert private key: %v", key.error());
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
errors::Result<Name> subjectWithCommonName(const Crypto* crypto, std::string_view cn) {
  Name name(crypto->X509_NAME_new(), {crypto});
  if (!name) return errors::Fail(opensslError(crypto, "out of memory"));
  int type = isPrintableString(cn) ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
  if (!cn.empty() && crypto->X509_NAME_add_entry_by_NID(name.get(), NID_commonName, type,
                                                        reinterpret_cast<const unsigned char*>(cn.data()),
                                                        static_cast<int>(cn.size()), -1, 0) != 1) {
    return errors::Fail(opensslError(crypto, "invalid common name"));
  }
  return name;
}

errors::Status addExtension(const Crypto* crypto, X509* cert, int nid, const char* value) {
  Ext ext(crypto->X509V3_EXT_conf_nid(nullptr, nullptr, nid, value), {crypto});
  if (!ext) return errors::Fail(opensslError(crypto, "invalid extension"));
  if (crypto->X509_add_ext(cert, ext.get(), -1) != 1) return errors::Fail(opensslError(crypto, "unable to add extension"));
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

errors::Result<Cert> buildCert(const Crypto* crypto, const Common& c, const X509_NAME* subject, const X509_NAME* issuer,
                       const Profile& profile) {
  Cert cert(crypto->X509_new(), {crypto});
  if (!cert) return errors::Fail(opensslError(crypto, "out of memory"));
  X509* x = cert.get();
  if (crypto->X509_set_version(x, X509_VERSION_3) != 1 || crypto->X509_set_serialNumber(x, c.serial.get()) != 1 ||
      crypto->X509_set_subject_name(x, subject) != 1 || crypto->X509_set_issuer_name(x, issuer) != 1 ||
      crypto->X509_set_pubkey(x, c.key.get()) != 1) {
    return errors::Fail(opensslError(crypto, "unable to fill certificate"));
  }
  if (!crypto->ASN1_TIME_set(crypto->X509_getm_notBefore(x), c.notBefore) ||
      !crypto->ASN1_TIME_set(crypto->X509_getm_notAfter(x), c.notBefore + kValiditySeconds)) {
    return errors::Fail(opensslError(crypto, "unable to set validity"));
  }
  for (auto [nid, value] : {std::pair{NID_key_usage, profile.keyUsage}, std::pair{NID_ext_key_usage, profile.extKeyUsage},
                            std::pair{NID_basic_constraints, profile.basicConstraints}}) {
    if (auto st = addExtension(crypto, x, nid, value); !st) return std::unexpected(st.error());
  }
  if (crypto->X509_sign(x, c.key.get(), crypto->EVP_sha256()) <= 0) {
    return errors::Fail(opensslError(crypto, "unable to sign certificate"));
  }
  return cert;
}

// The contents of a memory stream (what BIO_get_mem_data reads).
std::string bioText(const Crypto* crypto, BIO* bio) {
  char* data = nullptr;
  long n = crypto->BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data);
  return std::string(data, n > 0 ? static_cast<size_t>(n) : 0);
}

// PKCS #1 RSAPrivateKey in a PEM block labelled "RSA PRIVATE KEY".
errors::Result<std::string> keyPEM(const Crypto* crypto, EVP_PKEY* key) {
  Encoder enc(crypto->OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr),
              {crypto});
  Bio bio(crypto->BIO_new(crypto->BIO_s_mem()), {crypto});
  if (!enc || !bio || crypto->OSSL_ENCODER_CTX_get_num_encoders(enc.get()) == 0 ||
      crypto->OSSL_ENCODER_to_bio(enc.get(), bio.get()) != 1) {
    return errors::Fail(opensslError(crypto, "unable to encode private key"));
  }
  return bioText(crypto, bio.get());
}

errors::Result<std::string> certPEM(const Crypto* crypto, X509* cert) {
  Bio bio(crypto->BIO_new(crypto->BIO_s_mem()), {crypto});
  if (!bio || crypto->PEM_write_bio_X509(bio.get(), cert) != 1) {
    return errors::Fail(opensslError(crypto, "unable to encode certificate"));
  }
  return bioText(crypto, bio.get());
}

// One certificate of the call for the subject cn, issued by the name issuerCN, with its key;
// both PEM.
errors::Result<SSLInfo> issue(const Common& c, std::string_view cn, std::string_view issuerCN, const Profile& profile) {
  const Crypto* crypto = c.crypto;
  auto subject = subjectWithCommonName(crypto, cn);
  if (!subject) return std::unexpected(subject.error());
  auto issuer = subjectWithCommonName(crypto, issuerCN);
  if (!issuer) return std::unexpected(issuer.error());
  auto cert = buildCert(crypto, c, subject->get(), issuer->get(), profile);
  if (!cert) return std::unexpected(cert.error());
  auto key = keyPEM(crypto, c.key.get());
  if (!key) return std::unexpected(key.error());
  auto pem = certPEM(crypto, cert->get());
  if (!pem) return std::unexpected(pem.error());
  return SSLInfo{std::move(*key), std::move(*pem)};
}

}  // namespace

errors::Result<SSLInfo> NewSelfSignedCert() {
  auto common = newCommon();
  if (!common) return std::unexpected(common.error());
  auto info = issue(*common, kOrganisationName, kOrganisationName, kServer);
  if (!info) return errors::Errorf("failed to create certificate: %v", info.error());
  return info;
}

errors::Result<CAAndCertInfo> NewSelfSignedCAAndCert(const std::string& commonName) {
  auto common = newCommon();
  if (!common) return std::unexpected(common.error());
  auto ca = issue(*common, kOrganisationName, kOrganisationName, kAuthority);
  if (!ca) return errors::Errorf("failed to create cert: %v", ca.error());
  auto issued = issue(*common, commonName, kOrganisationName, kIssued);
  if (!issued) return errors::Errorf("failed to create cert: %v", issued.error());
  return CAAndCertInfo{std::move(ca->Key), std::move(ca->Cert), std::move(*issued)};
}

}  // namespace tls
