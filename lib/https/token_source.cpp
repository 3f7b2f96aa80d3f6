#include "https/token_source.h"

#include <nlohmann/json.hpp>

#include "strfmt/strfmt.h"

namespace https {
namespace {

using json = nlohmann::json;
constexpr std::size_t kMaxQuotedBody = 1024;
constexpr std::string_view kGrantType = "urn:ietf:params:oauth:grant-type:jwt-bearer";

std::string formEscape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
        ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

// Header values must be visible ASCII and blanks; anything else could end the header
// line early and smuggle in headers of the server's choosing.
bool headerSafe(std::string_view s) {
  for (unsigned char ch : s) {
    if (ch < 0x20 || ch > 0x7e) return false;
  }
  return true;
}

std::string quoteBody(std::string_view body) {
  if (body.size() <= kMaxQuotedBody) return std::string(body);
  return std::string(body.substr(0, kMaxQuotedBody)) + "...";
}

}  // namespace

std::string RedactSecrets(std::string_view text, std::initializer_list<std::string_view> secrets) {
  std::string out(text);
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t pos = out.find(secret); pos != std::string::npos; pos = out.find(secret, pos)) {
      out.replace(pos, secret.size(), "[redacted]");
      pos += 10;
    }
  }
  return out;
}

std::string Token::AuthorizationHeader() const { return "Authorization: " + tokenType + " " + accessToken; }

JWTTokenSource::JWTTokenSource(JWTConfig config, Client client)
    : config_(std::move(config)), client_(std::move(client)) {}

const std::string& JWTTokenSource::accessToken() const {
  static const std::string none;
  return cached_ && cached_->has_value() ? (*cached_)->accessToken : none;
}

Result<Token> JWTTokenSource::Get() {
  if (cached_) {
    bool expired = cached_->has_value() && (*cached_)->expiry &&
                   std::chrono::system_clock::now() >= *(*cached_)->expiry;
    if (!expired) return *cached_;
  }
  cached_ = fetch();
  return *cached_;
}

Result<Token> JWTTokenSource::fetch() {
  auto fail = [](const std::string& why) { return Fail("oauth2: cannot fetch token: " + why); };
  auto assertion = SignAssertion(config_, std::chrono::system_clock::now());
  if (!assertion) return fail(assertion.error().message);
  assertion_ = *assertion;

  const auto& debug = client_.options().debug;
  if (debug) debug(strfmt::Sprintf("requesting an access token for %s from %s", config_.email, config_.tokenURL));
  std::string form = "grant_type=" + formEscape(kGrantType) + "&assertion=" + formEscape(assertion_);
  auto response = client_.Post(config_.tokenURL, "application/x-www-form-urlencoded", form);
  if (!response) return fail(response.error().message);
  if (!response->readError.empty()) return fail("unable to read the answer: " + response->readError);
  if (response->status < 200 || response->status > 299) {
    // Redacted before it is cut: a cut through the assertion would leave most of it unfound.
    return fail(strfmt::Sprintf("status %d\nResponse: %s", response->status,
                                quoteBody(RedactSecrets(response->body, {assertion_}))));
  }

  // The answer holds the token itself, so no parser message (which may quote the text
  // around a fault) is passed on.
  json answer = json::parse(response->body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return fail("the answer is not a JSON object");
  Token token;
  auto field = answer.find("access_token");
  if (field == answer.end() || !field->is_string() || field->get_ref<const std::string&>().empty()) {
    return fail("the answer has no access_token");
  }
  token.accessToken = field->get<std::string>();
  field = answer.find("token_type");
  if (field != answer.end() && !field->is_null()) {
    if (!field->is_string()) return fail("the answer's token_type is not a text");
    token.tokenType = field->get<std::string>();
  }
  if (token.tokenType.empty()) token.tokenType = "Bearer";
  field = answer.find("expires_in");
  if (field != answer.end() && !field->is_null()) {
    if (!field->is_number()) return fail("the answer's expires_in is not a number");
    auto seconds = field->get<double>();
    if (seconds > 0 && seconds < 1e9) {
      token.expiry = std::chrono::system_clock::now() +
                     std::chrono::seconds(static_cast<std::int64_t>(seconds));
    }
  }
  if (!headerSafe(token.accessToken) || !headerSafe(token.tokenType)) {
    return fail("the answer holds a token that cannot be sent in a header");
  }
  return token;
}

AuthorizedClient::AuthorizedClient(JWTConfig config, ClientOptions options)
    : client_(options), tokens_(std::move(config), Client(options)) {}

Result<Response> AuthorizedClient::Post(std::string_view url, std::string_view contentType, std::string_view body) {
  auto token = tokens_.Get();
  if (!token) return Errorf("Post %q: %s", url, token.error().message);
  return client_.Post(url, contentType, body, {token->AuthorizationHeader()});
}

std::string AuthorizedClient::Redact(std::string_view text) const {
  return RedactSecrets(text, {tokens_.assertion(), tokens_.accessToken()});
}

}  // namespace https
