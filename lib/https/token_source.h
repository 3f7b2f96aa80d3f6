// OAuth 2.0 access tokens by the JWT-bearer grant, and a client that sends them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "https/client.h"
#include "https/jwt.h"
#include "strfmt/error.h"

namespace https {

struct Token {
  std::string accessToken;
  std::string tokenType;  // as the token service named it; "Bearer" when it named none
  std::optional<std::chrono::system_clock::time_point> expiry;

  // The Authorization header line: "Authorization: <type> <token>".
  std::string AuthorizationHeader() const;
};

// Asks the token endpoint once and keeps the answer, good or bad, for its own lifetime:
// a failed grant is not retried, so a caller making several requests sends at most one
// token request unless a token it holds expires.
class JWTTokenSource {
 public:
  JWTTokenSource(JWTConfig config, Client client);

  errors::Result<Token> Get();

  // The secrets this source has handled (the assertion, the access token), for Redact.
  const std::string& assertion() const { return assertion_; }
  const std::string& accessToken() const;

 private:
  errors::Result<Token> fetch();

  JWTConfig config_;
  Client client_;
  std::optional<errors::Result<Token>> cached_;
  std::string assertion_;
};

// POSTs with the token source's bearer token. Token failures come back as Post failures.
class AuthorizedClient {
 public:
  AuthorizedClient(JWTConfig config, ClientOptions options);

  errors::Result<Response> Post(std::string_view url, std::string_view contentType, std::string_view body);

  // text with every occurrence of the assertion and of the access token replaced by
  // "[redacted]": for texts that came from a server and are about to be shown.
  std::string Redact(std::string_view text) const;

 private:
  Client client_;
  JWTTokenSource tokens_;
};

// Replaces every occurrence of each non-empty secret in text by "[redacted]".
std::string RedactSecrets(std::string_view text, std::initializer_list<std::string_view> secrets);

}  // namespace https
