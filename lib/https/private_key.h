// Reading a service account's RSA private key from the text of a key file.
#pragma once

#include <string_view>

#include "cryptoload/crypto.h"
#include "dynload/dynload.h"
#include "strfmt/error.h"

namespace https {

using PrivateKey = dynload::Owned<EVP_PKEY, &cryptoload::Crypto::EVP_PKEY_free>;

// Takes the first PEM block of text (of any label), or text itself as DER when it holds
// no PEM block, and reads it as PKCS #8, else as PKCS #1. Only RSA keys are accepted.
// Messages never quote the text.
errors::Result<PrivateKey> ParseRSAPrivateKey(std::string_view text);

}  // namespace https
