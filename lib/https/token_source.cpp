#include "https/token_source.h"

#include <charconv>
#include <optional>

#include "json/reader.h"
#include "strfmt/strfmt.h"

namespace https {
namespace {

constexpr std::size_t kMaxQuotedBody = 1024;
// Lifetimes from a year of seconds up are taken as "no expiry".
constexpr double kMaxExpirySeconds = 1e9;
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

// The members of a token answer that are used. Of repeated members the last counts.
struct tokenAnswer {
  std::string accessToken;
  std::string tokenType;
  double expiresIn = 0;  // 0 when absent or null
};

// Reads a text member into out, null as empty. Another kind is passed over, with wrongKind
// kept in shape unless an earlier member put its message there.
errors::Status readText(json::Reader& r, std::string& out, const char* wrongKind, std::optional<errors::Error>& shape) {
  auto kind = r.Peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::Kind::Null) {
    out.clear();
    return r.ReadNull();
  }
  if (*kind != json::Kind::String) {
    if (!shape) shape = errors::Error{wrongKind};
    return r.Skip();
  }
  auto text = r.ReadString();
  if (!text) return std::unexpected(text.error());
  out.assign(*text);
  return {};
}

errors::Result<tokenAnswer> readAnswer(std::string_view body) {
  tokenAnswer a;
  json::Reader r(body);
  std::optional<errors::Error> shape;  // reported only once the whole text has been read
  auto top = json::ReadObject(r, [&](std::string_view key) -> errors::Status {
    if (key == "access_token") return readText(r, a.accessToken, "the answer has no access_token", shape);
    if (key == "token_type") return readText(r, a.tokenType, "the answer's token_type is not a text", shape);
    if (key != "expires_in") return r.Skip();
    a.expiresIn = 0;
    auto kind = r.Peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == json::Kind::Null) return r.ReadNull();
    if (*kind != json::Kind::Number) {
      if (!shape) shape = errors::Error{"the answer's expires_in is not a number"};
      return r.Skip();
    }
    auto n = r.ReadNumber();
    if (!n) return std::unexpected(n.error());
    std::from_chars(n->data(), n->data() + n->size(), a.expiresIn);  // out of range: stays 0, no expiry
    return {};
  });
  if (!top || *top != json::Kind::Object) return errors::Fail("the answer is not a JSON object");
  if (shape) return std::unexpected(*shape);
  if (a.accessToken.empty()) return errors::Fail("the answer has no access_token");
  return a;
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

errors::Result<Token> JWTTokenSource::Get() {
  if (cached_) {
    bool expired = cached_->has_value() && (*cached_)->expiry &&
                   std::chrono::system_clock::now() >= *(*cached_)->expiry;
    if (!expired) return *cached_;
  }
  cached_ = fetch();
  return *cached_;
}

errors::Result<Token> JWTTokenSource::fetch() {
  auto fail = [](const std::string& why) { return errors::Fail("oauth2: cannot fetch token: " + why); };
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

  // The answer holds the token itself, so no reader message (which may point into the text)
  // is passed on.
  auto answer = readAnswer(response->body);
  if (!answer) return fail(answer.error().message);
  Token token;
  token.accessToken = std::move(answer->accessToken);
  token.tokenType = answer->tokenType.empty() ? "Bearer" : std::move(answer->tokenType);
  if (answer->expiresIn > 0 && answer->expiresIn < kMaxExpirySeconds) {
    token.expiry = std::chrono::system_clock::now() +
                   std::chrono::seconds(static_cast<std::int64_t>(answer->expiresIn));
  }
  if (!headerSafe(token.accessToken) || !headerSafe(token.tokenType)) {
    return fail("the answer holds a token that cannot be sent in a header");
  }
  return token;
}

AuthorizedClient::AuthorizedClient(JWTConfig config, ClientOptions options)
    : client_(options), tokens_(std::move(config), Client(options)) {}

errors::Result<Response> AuthorizedClient::Post(std::string_view url, std::string_view contentType, std::string_view body) {
  auto token = tokens_.Get();
  if (!token) return errors::Errorf("Post %q: %s", url, token.error().message);
  return client_.Post(url, contentType, body, {token->AuthorizationHeader()});
}

std::string AuthorizedClient::Redact(std::string_view text) const {
  return RedactSecrets(text, {tokens_.assertion(), tokens_.accessToken()});
}

}  // namespace https
