// Reading a service account's RSA private key from the text of a key file.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string_view>

#include "strfmt/error.h"

namespace https {

struct PKeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PrivateKey = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

// Takes the first PEM block of text (of any label), or text itself as DER when it holds
// no PEM block, and reads it as PKCS #8, else as PKCS #1. Only RSA keys are accepted.
// Messages never quote the text.
Result<PrivateKey> ParseRSAPrivateKey(std::string_view text);

}  // namespace https
