#include "tmpl/serviceaccount.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "https/token_source.h"
#include "strfmt/strfmt.h"
#include "tmpl/key_json.h"
#include "tmpl/text.h"
#include "util/log/logging.h"

namespace tmpl {
namespace {

using json = nlohmann::json;

// Everything the product's cloud services are known by, in one place.
namespace endpoints {
constexpr const char* kManagementAPI = "zelvan.orvane.example";
constexpr const char* kManagementAPIAutopush = "autopush-zelvan.sandbox.orvane.example";
constexpr const char* kManagementAPIStaging = "staging-zelvan.sandbox.orvane.example";
constexpr const char* kResourceManager = "cloudresourcemanager.orvane.example";
constexpr const char* kResourceManagerStaging = "staging-cloudresourcemanager.sandbox.orvane.example";
constexpr const char* kTokenURL = "https://oauth2.orvane.example/token";
constexpr const char* kFullAccessScope = "https://www.orvane.example/auth/cloud-platform";
constexpr const char* kServiceAccountDocs =
    "https://docs.orvane.example/zelvan/runtime/latest/service-accounts#recommended-service-accounts";
}  // namespace endpoints

// Waits an operator on a slow link would still accept.
constexpr double kDefaultConnectTimeoutSeconds = 30;
constexpr double kDefaultRequestTimeoutSeconds = 120;
constexpr int kMaxTimeoutSeconds = 86400;

const std::vector<std::string> kLoggerPermissions = {"logging.logEntries.create"};
const std::vector<std::string> kMetricsPermissions = {
    "monitoring.metricDescriptors.create",         "monitoring.metricDescriptors.get",
    "monitoring.metricDescriptors.list",           "monitoring.monitoredResourceDescriptors.get",
    "monitoring.monitoredResourceDescriptors.list", "monitoring.timeSeries.create"};
const std::vector<std::string> kConnectAgentPermissions = {"zelvanconnect.endpoints.connect"};
const std::vector<std::string> kWatcherPermissions = {
    "zelvan.canaryevaluations.create", "zelvan.canaryevaluations.get", "zelvan.ingressconfigs.get",
    "zelvan.instances.reportStatus",   "zelvan.operations.get",        "zelvan.operations.list"};
const std::vector<std::string> kUDCAPermissions = {"zelvan.environments.getDataLocation"};
const std::vector<std::string> kSynchronizerPermissions = {"zelvan.environments.get",
                                                           "zelvan.environments.manageRuntime"};

std::string envOr(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// The JSON reader's message without its exception tag and without the parts that quote the
// input around the fault ("; last read: '...'", "parsing '...'"): inside a key file that
// may be the private key.
std::string jsonReaderMessage(const json::exception& e) {
  std::string_view m = e.what();
  if (m.starts_with("[json.exception.")) {
    auto close = m.find("] ");
    if (close != std::string_view::npos) m.remove_prefix(close + 2);
  }
  for (std::string_view quoting : {"; last read:", " parsing '"}) {
    auto at = m.find(quoting);
    if (at != std::string_view::npos) m = m.substr(0, at);
  }
  return std::string(m);
}

std::string listText(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ' ';
    out += names[i];
  }
  return out + "]";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits, optionally followed by a point and more digits: no sign, exponent, hexadecimal
// form, blanks or words such as inf, which the number reader would otherwise take.
bool plainDecimal(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && isDigit(v[i])) ++i;
  if (i == 0) return false;
  if (i == v.size()) return true;
  if (v[i] != '.' || i + 1 == v.size()) return false;
  for (++i; i < v.size(); ++i) {
    if (!isDigit(v[i])) return false;
  }
  return true;
}

Result<double> secondsFromEnvironment(const char* name, double fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  double seconds = plainDecimal(v) ? std::strtod(v, nullptr) : 0;
  if (seconds <= 0 || seconds > kMaxTimeoutSeconds) {
    return Errorf("invalid %s %q: want a decimal number of seconds above 0 and at most %d (such as 30 or 2.5)", name,
                  v, kMaxTimeoutSeconds);
  }
  return seconds;
}

bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)) return false;
  int n = std::stoi(std::string(port));
  return n >= 1 && n <= 65535;
}

// Why a host setting is not "host[:port]", or "" when it is. The host is a name or an IPv4
// address, or an IPv6 address in brackets. The setting is put into URLs as it is, so a
// user part, path, query or fragment would send the bearer token somewhere else.
std::string hostPortFault(std::string_view v) {
  constexpr std::string_view kNameChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
  constexpr std::string_view kIPv6Chars = "0123456789abcdefABCDEF:.";
  constexpr auto npos = std::string_view::npos;
  if (v.find('@') != npos) return "a user part is not allowed";
  if (v.find_first_of("/?#") != npos) return "a path, query or fragment is not allowed";
  std::string_view rest;
  if (v.starts_with('[')) {
    std::size_t close = v.find(']');
    if (close == npos) return "the IPv6 address has no closing bracket";
    std::string_view address = v.substr(1, close - 1);
    if (address.empty() || address.find_first_not_of(kIPv6Chars) != npos) return "the brackets hold no IPv6 address";
    rest = v.substr(close + 1);
  } else {
    std::size_t colon = v.find(':');
    std::string_view host = v.substr(0, colon);
    if (host.empty()) return "the host is empty";
    if (std::size_t bad = host.find_first_not_of(kNameChars); bad != npos) {
      return strfmt::Sprintf("%q is not allowed in a host name", host.substr(bad, 1));
    }
    if (colon != npos) rest = v.substr(colon);
  }
  if (rest.empty()) return "";
  if (rest[0] != ':') return "only a port may follow the IPv6 address";
  if (!validPort(rest.substr(1))) return "the port must be a number from 1 to 65535";
  return "";
}

// The operator's host from the environment, or fallback when the variable is unset or
// empty. The value itself is not quoted: a user part in it may hold a password.
Result<std::string> hostFromEnvironment(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  if (std::string fault = hostPortFault(v); !fault.empty()) {
    return Errorf("invalid %s: %s; want host[:port]", name, fault);
  }
  return std::string(v);
}

class tokenClient : public saHTTPClient {
 public:
  tokenClient(const https::JWTConfig& token, https::ClientOptions options) : client_(token, std::move(options)) {}
  Result<https::Response> Post(std::string_view url, std::string_view contentType, std::string_view body) override {
    return client_.Post(url, contentType, body);
  }
  std::string Redact(std::string_view text) const override { return client_.Redact(text); }

 private:
  https::AuthorizedClient client_;
};

Result<std::string> loadKeyOnly(std::string_view keyJSON, const char* failure) {
  auto key = validateSAKey(keyJSON);
  if (!key) return Errorf(failure, key.error());
  return Base64Encode(keyJSON);
}

Result<std::string> loadWithPermissionTest(validationConfig config, const char* failure) {
  validationClient client{nullptr, std::move(config)};
  if (auto st = client.validateSAPermissions(); !st) return Errorf(failure, st.error());
  return Base64Encode(client.config.ServiceAccountJSON);
}

validationConfig projectLevel(std::string_view projectID, std::string_view keyJSON, bool strict,
                              const char* label, const std::vector<std::string>& permissions) {
  validationConfig c;
  c.ProjectID = projectID;
  c.ServiceAccountJSON = keyJSON;
  c.ServiceAccountName = label;
  c.Permissions = permissions;
  c.Strict = strict;
  return c;
}

validationConfig environmentLevel(std::string_view projectID, std::string_view contractProvider,
                                  std::string_view org, std::string_view env, std::string_view keyJSON,
                                  bool strict, const char* label, const std::vector<std::string>& permissions) {
  validationConfig c = projectLevel(projectID, keyJSON, strict, label, permissions);
  c.ContractProvider = contractProvider;
  c.Org = org;
  c.Env = env;
  return c;
}

}  // namespace

// ---- loaders ----

Result<std::string> loadMartServiceAccount(std::string_view keyJSON) {
  return loadKeyOnly(keyJSON, "\n|\n|\nmart service account json key is invalid: %v");
}

Result<std::string> loadCassandraServiceAccount(std::string_view keyJSON) {
  return loadKeyOnly(keyJSON, "\n|\n|\ncassandra service account json key is invalid: %v");
}

Result<std::string> loadLoggerServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict) {
  return loadWithPermissionTest(projectLevel(projectID, keyJSON, strict, "Logger", kLoggerPermissions),
                                "failed to validate logger service account: %v");
}

Result<std::string> loadMetricsServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict) {
  return loadWithPermissionTest(projectLevel(projectID, keyJSON, strict, "Metrics", kMetricsPermissions),
                                "failed to validate metrics service account: %v");
}

Result<std::string> loadConnectAgentServiceAccount(std::string_view projectID, std::string_view keyJSON,
                                                   bool strict) {
  return loadWithPermissionTest(
      projectLevel(projectID, keyJSON, strict, "ConnectAgent", kConnectAgentPermissions),
      "failed to validate connect agent service account: %v");
}

Result<std::string> loadWatcherServiceAccount(std::string_view projectID, std::string_view keyJSON, bool strict) {
  return loadWithPermissionTest(
      projectLevel(projectID, keyJSON, strict, "Zelvan Runtime Agent", kWatcherPermissions),
      "failed to validate watcher service account: %v");
}

Result<std::string> loadUDCAServiceAccount(std::string_view projectID, std::string_view contractProvider,
                                           std::string_view org, std::string_view env, std::string_view keyJSON,
                                           bool strict) {
  return loadWithPermissionTest(
      environmentLevel(projectID, contractProvider, org, env, keyJSON, strict, "UDCA", kUDCAPermissions),
      "failed to validate udca service account: %v");
}

Result<std::string> loadSynchronizerServiceAccount(std::string_view projectID, std::string_view contractProvider,
                                                   std::string_view org, std::string_view env,
                                                   std::string_view keyJSON, bool strict) {
  return loadWithPermissionTest(environmentLevel(projectID, contractProvider, org, env, keyJSON, strict,
                                                 "Synchronizer", kSynchronizerPermissions),
                                "failed to validate synchronizer service account: %v");
}

// ---- key reading ----

Result<credentialsFile> parseServiceAccount(std::string_view keyJSON) {
  credentialsFile c;
  const std::pair<const char*, std::string*> fields[] = {
      {"type", &c.Type},
      {"client_email", &c.ClientEmail},
      {"private_key_id", &c.PrivateKeyID},
      {"private_key", &c.PrivateKey},
      {"token_uri", &c.TokenURL},
      {"project_id", &c.ProjectID},
      {"client_secret", &c.ClientSecret},
      {"client_id", &c.ClientID},
      {"refresh_token", &c.RefreshToken},
  };
  KeyTextField quick[std::size(fields)];
  for (std::size_t i = 0; i < std::size(fields); ++i) quick[i] = {fields[i].first, fields[i].second};
  if (ReadKeyTextFields(keyJSON, quick)) return c;

  // Anything the quick reader declines: the general reader, which also words the errors.
  for (const auto& field : fields) field.second->clear();
  json doc;
  try {
    doc = json::parse(keyJSON);
  } catch (const json::exception& e) {  // parse_error, or out_of_range for a number too large
    return Fail(jsonReaderMessage(e));
  }
  if (doc.is_null()) return c;
  if (!doc.is_object()) return Errorf("cannot read a JSON %s as a service account key", doc.type_name());
  for (const auto& [name, target] : fields) {
    auto it = doc.find(name);
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return Errorf("the key's %q field holds a JSON %s, not a text", name, it->type_name());
    *target = it->get<std::string>();
  }
  return c;
}

Result<validatedKey> validateSAKey(std::string_view keyJSON) {
  auto credentials = parseServiceAccount(keyJSON);
  if (!credentials) return Errorf("unable to parse json key: %v", credentials.error());
  if (credentials->Type != "service_account") {
    return Errorf("invalid json key: %v",
                  strfmt::Sprintf("'type' field is %q (expected %q)", credentials->Type, "service_account"));
  }
  validatedKey key;
  key.token.email = credentials->ClientEmail;
  key.token.privateKey = credentials->PrivateKey;
  key.token.privateKeyID = credentials->PrivateKeyID;
  key.token.scopes = {endpoints::kFullAccessScope};
  key.token.tokenURL =
      credentials->TokenURL.empty() ? envOr(kTokenURLVariable, endpoints::kTokenURL) : credentials->TokenURL;
  key.credentials = std::move(*credentials);
  return key;
}

// ---- permission test ----

Result<https::ClientOptions> clientOptionsFromEnvironment() {
  auto connect = secondsFromEnvironment(kConnectTimeoutVariable, kDefaultConnectTimeoutSeconds);
  if (!connect) return std::unexpected(connect.error());
  auto request = secondsFromEnvironment(kRequestTimeoutVariable, kDefaultRequestTimeoutSeconds);
  if (!request) return std::unexpected(request.error());
  https::ClientOptions o;
  o.connectTimeout = std::chrono::milliseconds(std::llround(*connect * 1000));
  o.requestTimeout = std::chrono::milliseconds(std::llround(*request * 1000));
  if (o.connectTimeout.count() == 0) o.connectTimeout = std::chrono::milliseconds(1);
  if (o.requestTimeout.count() == 0) o.requestTimeout = std::chrono::milliseconds(1);
  o.timeoutHint = strfmt::Sprintf("%s and %s set the limits in seconds", kConnectTimeoutVariable,
                                  kRequestTimeoutVariable);
  o.userAgent = "zelvanctl";
  o.debug = [](std::string_view line) { zlog::Debug(line); };
  return o;
}

Result<std::unique_ptr<saHTTPClient>> newTokenClient(const https::JWTConfig& token) {
  auto options = clientOptionsFromEnvironment();
  if (!options) return std::unexpected(options.error());
  return std::unique_ptr<saHTTPClient>(new tokenClient(token, std::move(*options)));
}

Status validationClient::validateSAPermissions() {
  const validationConfig& c = config;
  auto key = validateSAKey(c.ServiceAccountJSON);
  if (!key) {
    return Errorf("\n|\n|\ninvalid %s service account. service account json key is invalid: %v", c.ServiceAccountName,
                  key.error());
  }
  if (!c.Strict) return {};
  if (c.ProjectID.empty()) return Fail("\n|\n|\ncannot determine Plenx project ID from overrides config");
  auto crmHost = getCRMURL(c.ContractProvider);
  if (!crmHost) return std::unexpected(crmHost.error());
  auto zelvanHost = getZelvanURL(c.ContractProvider);
  if (!zelvanHost) return std::unexpected(zelvanHost.error());
  if (!client) {
    auto made = newTokenClient(key->token);
    if (!made) return std::unexpected(made.error());
    client = std::move(*made);
  }

  // Inserted as they are: the identity service names these resources without escaping.
  std::string projectURL = strfmt::Sprintf("https://%s/v1/projects/%s:testIamPermissions", *crmHost, c.ProjectID);
  std::string envURL = strfmt::Sprintf("https://%s/v1/organizations/%s/environments/%s:testIamPermissions",
                                       *zelvanHost, c.Org, c.Env);
  const std::string& email = key->credentials.ClientEmail;

  zlog::Progress(strfmt::Sprintf("\nValidating %q IAM permissions against project %q", c.ServiceAccountName,
                                 c.ProjectID));
  auto [projectStatus, projectResult] = testIamPermissions(projectURL, email, c.ServiceAccountName);
  if (projectResult) return {};
  if (projectStatus == 403 || c.Env.empty()) return projectResult;

  zlog::Progress(strfmt::Sprintf("\nValidating %q IAM permissions against Zelvan org %q, env %q",
                                 c.ServiceAccountName, c.Org, c.Env));
  auto [envStatus, envResult] = testIamPermissions(envURL, email, c.ServiceAccountName);
  if (envResult) return {};
  if (envStatus != 403) return envResult;
  return Errorf(
      "\n|\n|\ninvalid config or insufficient privileges required to check %q service account permission for "
      "project %q, org %q, env %q using API: %q",
      c.ServiceAccountName, c.ProjectID, c.Org, c.Env, envURL);
}

std::pair<long, Status> validationClient::testIamPermissions(std::string_view url, std::string_view clientEmail,
                                                             std::string_view label) {
  std::string body;
  try {
    body = json{{"permissions", config.Permissions}}.dump();
  } catch (const json::exception& e) {
    return {0, Errorf("unable to set up service account validation http request: %v", e.what())};
  }
  auto response = client->Post(url, "application/json", body);
  if (!response) {
    return {0, Errorf("http error when calling testIamPermissions for service account: %v",
                      client->Redact(response.error().message))};
  }
  perms answer;
  if (auto st = parseHTTPResponse(*response, answer, "testIamPermissions"); !st) {
    return {response->status, Fail(client->Redact(st.error().message))};
  }
  if (answer.Permissions == config.Permissions) return {0, {}};
  return {0, Errorf("\n|\n|\ninvalid %s service account. service account %q is missing 1 or more required "
                    "permissions %v. visit %s for more details on setting up zelvan orvane service account "
                    "permissions",
                    label, clientEmail, listText(config.Permissions), endpoints::kServiceAccountDocs)};
}

Status parseHTTPResponse(const https::Response& response, perms& answer, std::string_view apiName) {
  if (response.status != 200) {
    if (!response.readError.empty()) return Errorf("received http non-2xx error from service: %d", response.status);
    return Fail(response.body);
  }
  if (!response.readError.empty()) return Errorf("unable to read http response body: %v", response.readError);
  json doc;
  try {
    doc = json::parse(response.body);
  } catch (const json::exception& e) {
    return Errorf("unable to parse %s response as json: %v", apiName, jsonReaderMessage(e));
  }
  if (doc.is_null()) return {};
  if (!doc.is_object()) return Errorf("unable to parse %s response as json: cannot read a JSON %s as an answer",
                                      apiName, doc.type_name());
  auto list = doc.find("permissions");
  if (list == doc.end() || list->is_null()) return {};
  if (!list->is_array()) {
    return Errorf("unable to parse %s response as json: the %q field holds a JSON %s, not a list", apiName,
                  "permissions", list->type_name());
  }
  std::vector<std::string> names;
  for (const auto& item : *list) {
    if (item.is_null()) {
      names.emplace_back();
    } else if (item.is_string()) {
      names.push_back(item.get<std::string>());
    } else {
      return Errorf("unable to parse %s response as json: the %q list holds a JSON %s, not a text", apiName,
                    "permissions", item.type_name());
    }
  }
  answer.Permissions = std::move(names);
  return {};
}

Result<std::string> getZelvanURL(std::string_view contractProvider) {
  std::string host = endpoints::kManagementAPI;
  if (contractProvider.find("autopush") != std::string_view::npos) {
    host = endpoints::kManagementAPIAutopush;
  } else if (contractProvider.find("staging") != std::string_view::npos) {
    host = endpoints::kManagementAPIStaging;
  }
  return hostFromEnvironment(kManagementAPIHostVariable, host);
}

Result<std::string> getCRMURL(std::string_view contractProvider) {
  std::string host = endpoints::kResourceManager;
  if (contractProvider.find("autopush") != std::string_view::npos ||
      contractProvider.find("staging") != std::string_view::npos) {
    host = endpoints::kResourceManagerStaging;
  }
  return hostFromEnvironment(kResourceManagerHostVariable, host);
}

}  // namespace tmpl
