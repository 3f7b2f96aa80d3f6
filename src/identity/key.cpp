#include "identity/key.h"

#include <algorithm>
#include <optional>
#include <cstdlib>
#include <utility>

#include "json/reader.h"
#include "strfmt/strfmt.h"

namespace identity {
namespace {

constexpr const char* kDefaultTokenURL = "https://oauth2.orvane.example/token";
constexpr const char* kFullAccessScope = "https://www.orvane.example/auth/cloud-platform";

}  // namespace

errors::Result<credentialsFile> parseServiceAccount(std::string_view keyJSON) {
  credentialsFile c;
  const std::pair<std::string_view, std::string*> fields[] = {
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
  json::Reader r(keyJSON);
  std::optional<errors::Error> shape;  // the first field of the wrong kind, reported once the whole text has been read
  auto top = json::ReadObject(r, [&](std::string_view key) -> errors::Status {
    auto field = std::find_if(std::begin(fields), std::end(fields), [&](const auto& f) { return f.first == key; });
    if (field == std::end(fields)) return r.Skip();
    auto kind = r.Peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == json::Kind::Null) {
      field->second->clear();
      return r.ReadNull();
    }
    if (*kind != json::Kind::String) {
      if (!shape) shape = errors::Errorf("the key's %q field holds a JSON %s, not a text", key, json::KindName(*kind)).error();
      return r.Skip();
    }
    auto text = r.ReadString();
    if (!text) return std::unexpected(text.error());
    field->second->assign(*text);
    return {};
  });
  if (!top) return std::unexpected(top.error());
  if (*top != json::Kind::Object && *top != json::Kind::Null) {
    return errors::Errorf("cannot read a JSON %s as a service account key", json::KindName(*top));
  }
  if (shape) return std::unexpected(*shape);
  return c;
}

errors::Result<validatedKey> validateSAKey(std::string_view keyJSON) {
  auto credentials = parseServiceAccount(keyJSON);
  if (!credentials) return errors::Errorf("unable to parse json key: %v", credentials.error());
  if (credentials->Type != "service_account") {
    return errors::Errorf("invalid json key: %v",
                  strfmt::Sprintf("'type' field is %q (expected %q)", credentials->Type, "service_account"));
  }
  validatedKey key;
  key.token.email = credentials->ClientEmail;
  key.token.privateKey = credentials->PrivateKey;
  key.token.privateKeyID = credentials->PrivateKeyID;
  key.token.scopes = {kFullAccessScope};
  if (credentials->TokenURL.empty()) {
    const char* v = std::getenv(kTokenURLVariable);
    key.token.tokenURL = v && *v ? v : kDefaultTokenURL;
  } else {
    key.token.tokenURL = credentials->TokenURL;
  }
  key.credentials = std::move(*credentials);
  return key;
}

}  // namespace identity
