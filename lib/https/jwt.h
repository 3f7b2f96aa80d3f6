// The signed assertion of the OAuth 2.0 JWT-bearer grant (RFC 7523).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "strfmt/error.h"

namespace https {

// What a service account needs to ask a token endpoint for an access token.
struct JWTConfig {
  std::string email;         // issuer of the assertion
  std::string privateKey;    // PEM text (or DER bytes) of the RSA key that signs it
  std::string privateKeyID;  // "kid" of the assertion's header; left out when empty
  std::vector<std::string> scopes;
  std::string tokenURL;      // token endpoint, also the assertion's audience
};

// Builds the compact JWT: header {alg RS256, typ JWT, kid}, claims iss, scope (the scopes
// joined by blanks), aud, iat (now minus 10 seconds, for clock skew) and exp (iat plus one
// hour), signed with RSASSA-PKCS1-v1_5 and SHA-256. Fails when the key cannot be read.
errors::Result<std::string> SignAssertion(const JWTConfig& config, std::chrono::system_clock::time_point now);

// Base64 with the URL alphabet and no padding.
std::string Base64URL(std::string_view data);

}  // namespace https
