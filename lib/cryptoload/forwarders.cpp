// The OpenSSL functions that the tool calls, each forwarding to libcrypto.so.3 (see loader.h).
// The headers declare them with C linkage; a definition whose parameters disagree with its
// declaration does not compile, so the signatures below are checked against OpenSSL's own.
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

#include "cryptoload/loader.h"

// Looks the function up on its first call only (a thread-safe static), then calls it.
#define CRYPTOLOAD_FORWARD(ret, name, params, args)                                                  \
  ret name params {                                                                                  \
    static const auto real = reinterpret_cast<decltype(&::name)>(cryptoload::Symbol(#name));          \
    return real args;                                                                                \
  }

// Hashing, signing, keys.
CRYPTOLOAD_FORWARD(const EVP_MD*, EVP_sha256, (void), ())
CRYPTOLOAD_FORWARD(int, EVP_Digest,
                   (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                    ENGINE* impl),
                   (data, count, md, size, type, impl))
CRYPTOLOAD_FORWARD(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
CRYPTOLOAD_FORWARD(void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
CRYPTOLOAD_FORWARD(int, EVP_DigestSignInit,
                   (EVP_MD_CTX * ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* e, EVP_PKEY* pkey),
                   (ctx, pctx, type, e, pkey))
CRYPTOLOAD_FORWARD(int, EVP_DigestSign,
                   (EVP_MD_CTX * ctx, unsigned char* sigret, size_t* siglen, const unsigned char* tbs,
                    size_t tbslen),
                   (ctx, sigret, siglen, tbs, tbslen))
CRYPTOLOAD_FORWARD(void, EVP_PKEY_free, (EVP_PKEY * pkey), (pkey))
CRYPTOLOAD_FORWARD(int, EVP_PKEY_is_a, (const EVP_PKEY* pkey, const char* name), (pkey, name))
CRYPTOLOAD_FORWARD(EVP_PKEY*, EVP_PKCS82PKEY, (const PKCS8_PRIV_KEY_INFO* p8), (p8))
CRYPTOLOAD_FORWARD(EVP_PKEY_CTX*, EVP_PKEY_CTX_new_from_name,
                   (OSSL_LIB_CTX * libctx, const char* name, const char* propquery), (libctx, name, propquery))
CRYPTOLOAD_FORWARD(void, EVP_PKEY_CTX_free, (EVP_PKEY_CTX * ctx), (ctx))
CRYPTOLOAD_FORWARD(int, EVP_PKEY_keygen_init, (EVP_PKEY_CTX * ctx), (ctx))
CRYPTOLOAD_FORWARD(int, EVP_PKEY_CTX_set_rsa_keygen_bits, (EVP_PKEY_CTX * ctx, int bits), (ctx, bits))
CRYPTOLOAD_FORWARD(int, EVP_PKEY_generate, (EVP_PKEY_CTX * ctx, EVP_PKEY** ppkey), (ctx, ppkey))
CRYPTOLOAD_FORWARD(EVP_PKEY*, d2i_PrivateKey, (int type, EVP_PKEY** a, const unsigned char** pp, long length),
                   (type, a, pp, length))
CRYPTOLOAD_FORWARD(PKCS8_PRIV_KEY_INFO*, d2i_PKCS8_PRIV_KEY_INFO,
                   (PKCS8_PRIV_KEY_INFO * *a, const unsigned char** in, long len), (a, in, len))
CRYPTOLOAD_FORWARD(void, PKCS8_PRIV_KEY_INFO_free, (PKCS8_PRIV_KEY_INFO * a), (a))
CRYPTOLOAD_FORWARD(OSSL_ENCODER_CTX*, OSSL_ENCODER_CTX_new_for_pkey,
                   (const EVP_PKEY* pkey, int selection, const char* output_type, const char* output_struct,
                    const char* propquery),
                   (pkey, selection, output_type, output_struct, propquery))
CRYPTOLOAD_FORWARD(int, OSSL_ENCODER_CTX_get_num_encoders, (OSSL_ENCODER_CTX * ctx), (ctx))
CRYPTOLOAD_FORWARD(int, OSSL_ENCODER_to_bio, (OSSL_ENCODER_CTX * ctx, BIO* out), (ctx, out))
CRYPTOLOAD_FORWARD(void, OSSL_ENCODER_CTX_free, (OSSL_ENCODER_CTX * ctx), (ctx))
CRYPTOLOAD_FORWARD(int, RAND_bytes, (unsigned char* buf, int num), (buf, num))

// Memory, errors, big numbers.
CRYPTOLOAD_FORWARD(void, CRYPTO_free, (void* ptr, const char* file, int line), (ptr, file, line))
CRYPTOLOAD_FORWARD(void, CRYPTO_clear_free, (void* ptr, size_t num, const char* file, int line),
                   (ptr, num, file, line))
CRYPTOLOAD_FORWARD(void, OPENSSL_cleanse, (void* ptr, size_t len), (ptr, len))
CRYPTOLOAD_FORWARD(unsigned long, ERR_get_error, (void), ())
CRYPTOLOAD_FORWARD(void, ERR_clear_error, (void), ())
CRYPTOLOAD_FORWARD(void, ERR_error_string_n, (unsigned long e, char* buf, size_t len), (e, buf, len))
CRYPTOLOAD_FORWARD(BIGNUM*, BN_bin2bn, (const unsigned char* s, int len, BIGNUM* ret), (s, len, ret))
CRYPTOLOAD_FORWARD(void, BN_free, (BIGNUM * a), (a))
CRYPTOLOAD_FORWARD(ASN1_INTEGER*, BN_to_ASN1_INTEGER, (const BIGNUM* bn, ASN1_INTEGER* ai), (bn, ai))
CRYPTOLOAD_FORWARD(void, ASN1_INTEGER_free, (ASN1_INTEGER * a), (a))
CRYPTOLOAD_FORWARD(ASN1_TIME*, ASN1_TIME_set, (ASN1_TIME * s, time_t t), (s, t))

// Memory streams and PEM.
CRYPTOLOAD_FORWARD(const BIO_METHOD*, BIO_s_mem, (void), ())
CRYPTOLOAD_FORWARD(BIO*, BIO_new, (const BIO_METHOD* type), (type))
CRYPTOLOAD_FORWARD(BIO*, BIO_new_mem_buf, (const void* buf, int len), (buf, len))
CRYPTOLOAD_FORWARD(long, BIO_ctrl, (BIO * bp, int cmd, long larg, void* parg), (bp, cmd, larg, parg))
CRYPTOLOAD_FORWARD(int, BIO_free, (BIO * a), (a))
CRYPTOLOAD_FORWARD(void, BIO_free_all, (BIO * a), (a))
CRYPTOLOAD_FORWARD(int, PEM_read_bio,
                   (BIO * bp, char** name, char** header, unsigned char** data, long* len),
                   (bp, name, header, data, len))
CRYPTOLOAD_FORWARD(int, PEM_write_bio_X509, (BIO * out, const X509* x), (out, x))

// Certificates.
CRYPTOLOAD_FORWARD(X509*, X509_new, (void), ())
CRYPTOLOAD_FORWARD(void, X509_free, (X509 * a), (a))
CRYPTOLOAD_FORWARD(int, X509_set_version, (X509 * x, long version), (x, version))
CRYPTOLOAD_FORWARD(int, X509_set_serialNumber, (X509 * x, ASN1_INTEGER* serial), (x, serial))
CRYPTOLOAD_FORWARD(int, X509_set_subject_name, (X509 * x, const X509_NAME* name), (x, name))
CRYPTOLOAD_FORWARD(int, X509_set_issuer_name, (X509 * x, const X509_NAME* name), (x, name))
CRYPTOLOAD_FORWARD(X509_NAME*, X509_get_subject_name, (const X509* a), (a))
CRYPTOLOAD_FORWARD(int, X509_set_pubkey, (X509 * x, EVP_PKEY* pkey), (x, pkey))
CRYPTOLOAD_FORWARD(ASN1_TIME*, X509_getm_notBefore, (const X509* x), (x))
CRYPTOLOAD_FORWARD(ASN1_TIME*, X509_getm_notAfter, (const X509* x), (x))
CRYPTOLOAD_FORWARD(int, X509_add_ext, (X509 * x, X509_EXTENSION* ex, int loc), (x, ex, loc))
CRYPTOLOAD_FORWARD(int, X509_sign, (X509 * x, EVP_PKEY* pkey, const EVP_MD* md), (x, pkey, md))
CRYPTOLOAD_FORWARD(X509_NAME*, X509_NAME_new, (void), ())
CRYPTOLOAD_FORWARD(void, X509_NAME_free, (X509_NAME * a), (a))
CRYPTOLOAD_FORWARD(int, X509_NAME_add_entry_by_NID,
                   (X509_NAME * name, int nid, int type, const unsigned char* bytes, int len, int loc, int set),
                   (name, nid, type, bytes, len, loc, set))
CRYPTOLOAD_FORWARD(X509_EXTENSION*, X509V3_EXT_conf_nid,
                   (LHASH_OF(CONF_VALUE) * conf, X509V3_CTX* ctx, int ext_nid, const char* value),
                   (conf, ctx, ext_nid, value))
CRYPTOLOAD_FORWARD(void, X509_EXTENSION_free, (X509_EXTENSION * a), (a))
