// The permission test: asks the identity service whether a service-account key's account
// holds the permissions a component needs, first on the project, then, when that fails other
// than by a 403 answer and an environment is named, on that environment.
//
// Each validationClient stands alone: it signs its own token request and shares nothing
// with another. Failures meant for the operator start with "\n|\n|\n" so that they stand
// apart below the render's prefixes; the progress lines go to standard error through
// zlog::Progress. The private key, the signed token request and the access token never
// appear in a message or a log line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "https/client.h"
#include "https/jwt.h"
#include "strfmt/error.h"

namespace identity {

// One permission test request.
struct validationConfig {
  std::string ProjectID;
  std::string ContractProvider;
  std::string Org;
  std::string Env;  // empty: no environment-level test
  std::string ServiceAccountJSON;
  std::string ServiceAccountName;  // the component label used in messages
  std::vector<std::string> Permissions;
  bool Strict = false;
};

// What the permission test needs of an HTTPS client.
class saHTTPClient {
 public:
  virtual ~saHTTPClient() = default;
  virtual errors::Result<https::Response> Post(std::string_view url, std::string_view contentType,
                                       std::string_view body) = 0;
  // text with the client's secrets hidden, for server texts about to be shown.
  virtual std::string Redact(std::string_view text) const { return std::string(text); }
};

// The client that signs a token request with the key and sends the token with each POST.
errors::Result<std::unique_ptr<saHTTPClient>> newTokenClient(const https::JWTConfig& token);

struct validationClient {
  std::unique_ptr<saHTTPClient> client;  // made on first need when absent
  validationConfig config;

  // The key check always; with Strict, the permission test.
  errors::Status validateSAPermissions();
  // POSTs the required permissions to url; returns the answer's status code with the
  // error (0 for transport failures and missing permissions).
  std::pair<long, errors::Status> testIamPermissions(std::string_view url, std::string_view clientEmail,
                                             std::string_view label);
};

// The body of a permission test and the shape of its answer.
struct perms {
  std::vector<std::string> Permissions;  // "permissions"
};

// A 200 answer decodes into answer; any other status fails with the body as the message.
errors::Status parseHTTPResponse(const https::Response& response, perms& answer, std::string_view apiName);

}  // namespace identity
