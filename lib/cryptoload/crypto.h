// libcrypto, opened the first time a command needs it.
//
// Only a few commands sign, hash or issue certificates, yet a linked libcrypto (shared or
// static) makes every run relocate several hundred kilobytes of its tables before main. The
// OpenSSL headers still declare everything; the functions the tool calls are reached through
// the table below (see dynload.h):
//
//   auto crypto = cryptoload::Load();
//   if (!crypto) return std::unexpected(crypto.error());
//   (*crypto)->EVP_DigestSign(...);
//
// OpenSSL's function-like macros expand to calls of other functions, which callers make
// through the table themselves: OPENSSL_free(p) is CRYPTO_free(p, OPENSSL_FILE, OPENSSL_LINE),
// OPENSSL_clear_free(p, n) is CRYPTO_clear_free(p, n, ...), BIO_get_mem_data(b, pp) is
// BIO_ctrl(b, BIO_CTRL_INFO, 0, pp).
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

#include "dynload/dynload.h"
#include "strfmt/error.h"

namespace cryptoload {

// The OpenSSL functions that the tool calls.
#define CRYPTOLOAD_FUNCTIONS(X)        \
  /* Hashing, signing, keys. */        \
  X(EVP_sha256)                        \
  X(EVP_MD_CTX_new)                    \
  X(EVP_MD_CTX_free)                   \
  X(EVP_DigestSignInit)                \
  X(EVP_DigestSign)                    \
  X(EVP_PKEY_free)                     \
  X(EVP_PKEY_is_a)                     \
  X(EVP_PKCS82PKEY)                    \
  X(EVP_PKEY_CTX_new_from_name)        \
  X(EVP_PKEY_CTX_free)                 \
  X(EVP_PKEY_keygen_init)              \
  X(EVP_PKEY_CTX_set_rsa_keygen_bits)  \
  X(EVP_PKEY_generate)                 \
  X(d2i_PrivateKey)                    \
  X(d2i_PKCS8_PRIV_KEY_INFO)           \
  X(PKCS8_PRIV_KEY_INFO_free)          \
  X(OSSL_ENCODER_CTX_new_for_pkey)     \
  X(OSSL_ENCODER_CTX_get_num_encoders) \
  X(OSSL_ENCODER_to_bio)               \
  X(OSSL_ENCODER_CTX_free)             \
  X(RAND_bytes)                        \
  /* Memory, errors, big numbers. */   \
  X(CRYPTO_free)                       \
  X(CRYPTO_clear_free)                 \
  X(OPENSSL_cleanse)                   \
  X(ERR_get_error)                     \
  X(ERR_clear_error)                   \
  X(ERR_error_string_n)                \
  X(BN_bin2bn)                         \
  X(BN_free)                           \
  X(BN_to_ASN1_INTEGER)                \
  X(ASN1_INTEGER_free)                 \
  X(ASN1_TIME_set)                     \
  /* Memory streams and PEM. */        \
  X(BIO_s_mem)                         \
  X(BIO_new)                           \
  X(BIO_new_mem_buf)                   \
  X(BIO_ctrl)                          \
  X(BIO_free)                          \
  X(BIO_free_all)                      \
  X(PEM_read_bio)                      \
  X(PEM_write_bio_X509)                \
  /* Certificates. */                  \
  X(X509_new)                          \
  X(X509_free)                         \
  X(X509_set_version)                  \
  X(X509_set_serialNumber)             \
  X(X509_set_subject_name)             \
  X(X509_set_issuer_name)              \
  X(X509_get_subject_name)             \
  X(X509_set_pubkey)                   \
  X(X509_getm_notBefore)               \
  X(X509_getm_notAfter)                \
  X(X509_add_ext)                      \
  X(X509_sign)                         \
  X(X509_NAME_new)                     \
  X(X509_NAME_free)                    \
  X(X509_NAME_add_entry_by_NID)        \
  X(X509V3_EXT_conf_nid)               \
  X(X509_EXTENSION_free)

struct Crypto {
  DYNLOAD_TABLE(CRYPTOLOAD_FUNCTIONS)
};

// The table, opening libcrypto.so.3 on the first call. Fails, every time, with
// "unable to load libcrypto.so.3 (OpenSSL 3): <reason>" when the library or one of the
// functions cannot be found.
errors::Result<const Crypto*> Load();

// Opens soname as libcrypto: Load's work without keeping the result, for tests.
errors::Result<Crypto> Open(const std::string& soname);

}  // namespace cryptoload
