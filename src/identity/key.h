// Service-account key files: a JSON object whose "type" is "service_account", holding the
// account's address, its RSA private key and the token endpoint.
#pragma once

#include <string>
#include <string_view>

#include "https/jwt.h"
#include "strfmt/error.h"

namespace identity {

// The fields read from a key text. Only Type, ClientEmail, PrivateKeyID, PrivateKey and
// TokenURL are used.
struct credentialsFile {
  std::string Type;          // "type"
  std::string ClientEmail;   // "client_email"
  std::string PrivateKeyID;  // "private_key_id"
  std::string PrivateKey;    // "private_key"
  std::string TokenURL;      // "token_uri"
  std::string ProjectID;     // "project_id"
  std::string ClientSecret;  // "client_secret"
  std::string ClientID;      // "client_id"
  std::string RefreshToken;  // "refresh_token"
};

// Reads a key text: a JSON object (or null) whose nine keys above, when present, hold text
// or null. Other keys are ignored; keys match exactly; the last of repeated keys wins.
// The text is read once, and syntax errors, worded as Go's decoder words them, come before
// errors of shape. No message quotes the text: it holds the private key.
errors::Result<credentialsFile> parseServiceAccount(std::string_view keyJSON);

struct validatedKey {
  credentialsFile credentials;
  https::JWTConfig token;  // issuer, key, key id, the full-access scope, token endpoint
};

// parseServiceAccount, then the type check and the token settings. The private key is not
// read yet: a broken one shows at the first token request.
errors::Result<validatedKey> validateSAKey(std::string_view keyJSON);

// The token endpoint for keys without token_uri, instead of the identity service's own.
inline constexpr const char* kTokenURLVariable = "ZELVAN_TOKEN_URL";

}  // namespace identity
