#include "identity/permissions.h"

#include <optional>

#include "identity/key.h"
#include "identity/settings.h"
#include "https/token_source.h"
#include "json/reader.h"
#include "json/writer.h"
#include "strfmt/strfmt.h"
#include "util/log/logging.h"

namespace identity {
namespace {

constexpr const char* kServiceAccountDocs =
    "https://docs.orvane.example/zelvan/runtime/latest/service-accounts#recommended-service-accounts";

std::string listText(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ' ';
    out += names[i];
  }
  return out + "]";
}

class tokenClient : public saHTTPClient {
 public:
  tokenClient(const https::JWTConfig& token, https::ClientOptions options) : client_(token, std::move(options)) {}
  errors::Result<https::Response> Post(std::string_view url, std::string_view contentType, std::string_view body) override {
    return client_.Post(url, contentType, body);
  }
  std::string Redact(std::string_view text) const override { return client_.Redact(text); }

 private:
  https::AuthorizedClient client_;
};

// The body of a permission test: {"permissions":["first","second"]}.
std::string permsBody(const std::vector<std::string>& names) {
  std::string body = "{\"permissions\":[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) body += ',';
    body += json::Quote(names[i]);
  }
  return body + "]}";
}

}  // namespace

errors::Result<std::unique_ptr<saHTTPClient>> newTokenClient(const https::JWTConfig& token) {
  auto options = clientOptionsFromEnvironment();
  if (!options) return std::unexpected(options.error());
  return std::unique_ptr<saHTTPClient>(new tokenClient(token, std::move(*options)));
}

errors::Status validationClient::validateSAPermissions() {
  const validationConfig& c = config;
  auto key = validateSAKey(c.ServiceAccountJSON);
  if (!key) {
    return errors::Errorf("\n|\n|\ninvalid %s service account. service account json key is invalid: %v", c.ServiceAccountName,
                  key.error());
  }
  if (!c.Strict) return {};
  if (c.ProjectID.empty()) return errors::Fail("\n|\n|\ncannot determine Plenx project ID from overrides config");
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
  return errors::Errorf(
      "\n|\n|\ninvalid config or insufficient privileges required to check %q service account permission for "
      "project %q, org %q, env %q using API: %q",
      c.ServiceAccountName, c.ProjectID, c.Org, c.Env, envURL);
}

std::pair<long, errors::Status> validationClient::testIamPermissions(std::string_view url, std::string_view clientEmail,
                                                             std::string_view label) {
  auto response = client->Post(url, "application/json", permsBody(config.Permissions));
  if (!response) {
    return {0, errors::Errorf("http error when calling testIamPermissions for service account: %v",
                      client->Redact(response.error().message))};
  }
  perms answer;
  if (auto st = parseHTTPResponse(*response, answer, "testIamPermissions"); !st) {
    return {response->status, errors::Fail(client->Redact(st.error().message))};
  }
  if (answer.Permissions == config.Permissions) return {0, {}};
  return {0, errors::Errorf("\n|\n|\ninvalid %s service account. service account %q is missing 1 or more required "
                    "permissions %v. visit %s for more details on setting up zelvan orvane service account "
                    "permissions",
                    label, clientEmail, listText(config.Permissions), kServiceAccountDocs)};
}

errors::Status parseHTTPResponse(const https::Response& response, perms& answer, std::string_view apiName) {
  if (response.status != 200) {
    if (!response.readError.empty()) return errors::Errorf("received http non-2xx error from service: %d", response.status);
    return errors::Fail(response.body);
  }
  if (!response.readError.empty()) return errors::Errorf("unable to read http response body: %v", response.readError);
  auto undecodable = [&](const errors::Error& e) { return errors::Errorf("unable to parse %s response as json: %v", apiName, e); };
  json::Reader r(response.body);
  std::vector<std::string> names;
  std::optional<errors::Error> shape;  // the first value of the wrong kind, reported once the whole body has been read
  auto mismatch = [&](const char* format, json::Kind kind) -> errors::Status {
    if (!shape) shape = errors::Errorf(format, "permissions", json::KindName(kind)).error();
    return r.Skip();
  };
  auto top = json::ReadObject(r, [&](std::string_view key) -> errors::Status {
    if (key != "permissions") return r.Skip();
    names.clear();
    auto kind = r.Peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == json::Kind::Null) return r.ReadNull();
    if (*kind != json::Kind::Array) return mismatch("the %q field holds a JSON %s, not a list", *kind);
    if (auto st = r.EnterArray(); !st) return st;
    for (;;) {
      auto more = r.NextElement();
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      auto item = r.Peek();
      if (!item) return std::unexpected(item.error());
      errors::Status st;
      if (*item == json::Kind::Null) {
        names.emplace_back();
        st = r.ReadNull();
      } else if (*item != json::Kind::String) {
        st = mismatch("the %q list holds a JSON %s, not a text", *item);
      } else if (auto text = r.ReadString(); text) {
        names.emplace_back(*text);
      } else {
        st = std::unexpected(text.error());
      }
      if (!st) return st;
    }
  });
  if (!top) return undecodable(top.error());
  if (*top != json::Kind::Object && *top != json::Kind::Null) {
    return undecodable(errors::Error{strfmt::Sprintf("cannot read a JSON %s as an answer", json::KindName(*top))});
  }
  if (shape) return undecodable(*shape);
  answer.Permissions = std::move(names);
  return {};
}

}  // namespace identity
