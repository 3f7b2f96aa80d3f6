// Service-account keys for templates: the eight loader functions and the permission test
// against the identity service.
//
// Every loader takes the key file's text (templates read it with loadFile), makes sure it
// is a service-account key (a JSON object whose "type" is "service_account") and returns
// the text, byte for byte, in standard base64 for a secret's data. The six loaders with a
// `strict` argument also ask the identity service, when strict is true, whether the key's
// account holds the permissions its component needs: first on the project, then, for the
// loaders that take an org and an env and when env is not empty, on that environment.
// Each call stands alone: it signs its own token request and shares nothing with another.
//
// Failures come back as the loader's message around the inner one; messages meant for the
// operator start with "\n|\n|\n" so that they stand apart below the render's prefixes.
// The progress lines of the permission test go to standard error through zlog::Progress.
// The private key, the signed token request and the access token never appear in a
// message or a log line.
//
// Outside settings, read at each call (see the k...Variable names below):
//   ZELVAN_MANAGEMENT_API_HOST    host[:port] used instead of getZelvanURL's choice
//   ZELVAN_RESOURCE_MANAGER_HOST  host[:port] used instead of getCRMURL's choice
//   ZELVAN_TOKEN_URL              token endpoint for keys without token_uri
//   ZELVAN_HTTP_CONNECT_TIMEOUT   seconds to connect (TCP and TLS), default 30
//   ZELVAN_HTTP_TIMEOUT           seconds for each whole request, default 120
// (the time-outs as decimal numbers such as 30 or 2.5)
// plus the client's CA-bundle and proxy variables (lib/https/client.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "https/client.h"
#include "https/jwt.h"
#include "strfmt/error.h"

namespace tmpl {

// ---- The loaders, as the function table registers them (argument order of the table). ----

// Key check only.
Result<std::string> loadMartServiceAccount(std::string_view keyJSON);
Result<std::string> loadCassandraServiceAccount(std::string_view keyJSON);
// Key check; with strict, the project-level permission test.
Result<std::string> loadLoggerServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict);
Result<std::string> loadMetricsServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict);
Result<std::string> loadConnectAgentServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict);
Result<std::string> loadWatcherServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict);
// Key check; with strict, the project-level test and, when that fails other than by a 403
// answer and env is not empty, the environment-level test.
Result<std::string> loadUDCAServiceAccount(std::string_view projectID, std::string_view contractProvider,
                                           std::string_view org, std::string_view env, std::string_view keyJSON,
                                           bool strict);
Result<std::string> loadSynchronizerServiceAccount(std::string_view projectID, std::string_view contractProvider,
                                                   std::string_view org, std::string_view env,
                                                   std::string_view keyJSON, bool strict);

// ---- The pieces the loaders are built from. ----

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
Result<credentialsFile> parseServiceAccount(std::string_view keyJSON);

struct validatedKey {
  credentialsFile credentials;
  https::JWTConfig token;  // issuer, key, key id, the full-access scope, token endpoint
};

// parseServiceAccount, then the type check and the token settings. The private key is not
// read yet: a broken one shows at the first token request.
Result<validatedKey> validateSAKey(std::string_view keyJSON);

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
  virtual Result<https::Response> Post(std::string_view url, std::string_view contentType,
                                       std::string_view body) = 0;
  // text with the client's secrets hidden, for server texts about to be shown.
  virtual std::string Redact(std::string_view text) const { return std::string(text); }
};

// The client that signs a token request with the key and sends the token with each POST.
Result<std::unique_ptr<saHTTPClient>> newTokenClient(const https::JWTConfig& token);

struct validationClient {
  std::unique_ptr<saHTTPClient> client;  // made on first need when absent
  validationConfig config;

  Status validateSAPermissions();
  // POSTs the required permissions to url; returns the answer's status code with the
  // error (0 for transport failures and missing permissions).
  std::pair<long, Status> testIamPermissions(std::string_view url, std::string_view clientEmail,
                                             std::string_view label);
};

// The body of a permission test and the shape of its answer.
struct perms {
  std::vector<std::string> Permissions;  // "permissions"
};

// A 200 answer decodes into answer; any other status fails with the body as the message.
Status parseHTTPResponse(const https::Response& response, perms& answer, std::string_view apiName);

// Service hosts by contract provider (plain substring tests for "autopush" and "staging"),
// unless the operator names another host in the environment; such a host must be
// host[:port] and nothing more.
Result<std::string> getZelvanURL(std::string_view contractProvider);
Result<std::string> getCRMURL(std::string_view contractProvider);

// The HTTPS client settings from the environment (time-outs), or why they are unusable.
Result<https::ClientOptions> clientOptionsFromEnvironment();

inline constexpr const char* kManagementAPIHostVariable = "ZELVAN_MANAGEMENT_API_HOST";
inline constexpr const char* kResourceManagerHostVariable = "ZELVAN_RESOURCE_MANAGER_HOST";
inline constexpr const char* kTokenURLVariable = "ZELVAN_TOKEN_URL";
inline constexpr const char* kConnectTimeoutVariable = "ZELVAN_HTTP_CONNECT_TIMEOUT";
inline constexpr const char* kRequestTimeoutVariable = "ZELVAN_HTTP_TIMEOUT";

}  // namespace tmpl
