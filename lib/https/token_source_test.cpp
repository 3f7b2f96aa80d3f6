#include "https/token_source.h"

#include <gtest/gtest.h>

#include "https_fixture_test.h"

namespace https {
namespace {

using json = nlohmann::json;

class TokenSourceTest : public LoopbackTest {
 protected:
  JWTConfig config() const {
    return {"sa@proj.iam.orvane.example", server_->fixture("sa-key.pem"), "kid-1", {"https://scope.example/all"},
            server_->url("/token")};
  }
  std::vector<json> requestsTo(const std::string& path) const {
    std::vector<json> out;
    for (auto& r : server_->Requests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }
};

TEST_F(TokenSourceTest, GrantIsVerifiedByTheServerAndTheTokenIsSentAndKept) {
  server_->SetScript({{"/p", {{{"body", "one"}}, {{"body", "two"}}}}});
  AuthorizedClient client(config(), {});
  auto first = client.Post(server_->url("/p"), "application/json", "{}");
  auto second = client.Post(server_->url("/p"), "application/json", "{}");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(first->body, "one");
  EXPECT_EQ(second->body, "two");

  auto grants = requestsTo("/token");
  ASSERT_EQ(grants.size(), 1u);
  const json& g = grants[0];
  EXPECT_EQ(g["content_type"], "application/x-www-form-urlencoded");
  ExpectGrant(g, "kid-1", "sa@proj.iam.orvane.example", "https://scope.example/all");

  for (const auto& p : requestsTo("/p")) {
    EXPECT_EQ(p["authorization"], "Bearer " + g["token_issued"].get<std::string>());
  }
}

TEST_F(TokenSourceTest, TokenAnswers) {
  struct Case {
    std::string name;
    json answer;
    std::string authorization;  // expected header, or empty when the grant must fail
    std::string message;        // expected failure after `Post "<url>": `
  };
  const Case cases[] = {
      {"type named", {{"json", {{"access_token", "abcdefgh"}, {"token_type", "MAC"}}}}, "MAC abcdefgh", ""},
      {"type missing", {{"json", {{"access_token", "abcdefgh"}}}}, "Bearer abcdefgh", ""},
      {"type empty", {{"json", {{"access_token", "abcdefgh"}, {"token_type", ""}}}}, "Bearer abcdefgh", ""},
      {"unauthorised",
       {{"status", 401}, {"json", {{"error", "invalid_client"}}}},
       "",
       "oauth2: cannot fetch token: status 401\nResponse: {\"error\": \"invalid_client\"}"},
      {"no token", {{"json", {{"token_type", "Bearer"}}}}, "", "oauth2: cannot fetch token: the answer has no access_token"},
      {"not json", {{"body", "<html>"}}, "", "oauth2: cannot fetch token: the answer is not a JSON object"},
      {"lifetime beyond range: no expiry",
       {{"body", R"({"access_token":"abcdefgh","expires_in":1e999})"}},
       "Bearer abcdefgh",
       ""},
      {"shape after a syntax fault", {{"body", R"({"access_token":5,})"}}, "",
       "oauth2: cannot fetch token: the answer is not a JSON object"},
      {"bad expiry",
       {{"json", {{"access_token", "abcdefgh"}, {"expires_in", "soon"}}}},
       "",
       "oauth2: cannot fetch token: the answer's expires_in is not a number"},
      {"header injection",
       {{"json", {{"access_token", "abc\r\nX-Evil: 1"}}}},
       "",
       "oauth2: cannot fetch token: the answer holds a token that cannot be sent in a header"},
      {"cut short", {{"body", "{"}, {"truncate", 10}}, "", "oauth2: cannot fetch token: unable to read the answer: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->SetScript({{"/token", {c.answer}}, {"/p", {{{"body", "ok"}}}}});
    AuthorizedClient client(config(), {});
    auto r = client.Post(server_->url("/p"), "application/json", "{}");
    if (c.authorization.empty()) {
      ASSERT_FALSE(r.has_value());
      std::string prefix = "Post \"" + server_->url("/p") + "\": ";
      EXPECT_EQ(r.error().message.substr(0, prefix.size() + c.message.size()), prefix + c.message);
      // A failed grant is kept: the second request fails alike without asking again.
      auto again = client.Post(server_->url("/p"), "application/json", "{}");
      ASSERT_FALSE(again.has_value());
      EXPECT_EQ(again.error().message, r.error().message);
      EXPECT_EQ(requestsTo("/token").size(), 1u);
      EXPECT_TRUE(requestsTo("/p").empty());
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message;
      auto p = requestsTo("/p");
      ASSERT_EQ(p.size(), 1u);
      EXPECT_EQ(p[0]["authorization"], c.authorization);
    }
  }
}

TEST_F(TokenSourceTest, BrokenKeyFailsBeforeAnyRequest) {
  server_->SetScript(json::object());
  JWTConfig c = config();
  c.privateKey = "not a key";
  AuthorizedClient client(c, {});
  auto r = client.Post(server_->url("/p"), "application/json", "{}");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Post \"" + server_->url("/p") +
                                   "\": oauth2: cannot fetch token: private key is neither a PEM block nor DER in "
                                   "PKCS #8 or PKCS #1 form");
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(TokenSourceTest, RedactHidesTheAssertionAndTheToken) {
  server_->SetScript({{"/p", {{{"status", 500}, {"body", "you sent "}, {"echo", true}}}}});
  AuthorizedClient client(config(), {});
  auto r = client.Post(server_->url("/p"), "application/json", "{}");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  auto grants = requestsTo("/token");
  ASSERT_EQ(grants.size(), 1u);
  std::string token = grants[0]["token_issued"];
  std::string assertion = grants[0]["assertion"];
  EXPECT_EQ(r->body, "you sent Bearer " + token);
  EXPECT_EQ(client.Redact(r->body), "you sent Bearer [redacted]");
  EXPECT_EQ(client.Redact("a " + assertion + " b " + token + token), "a [redacted] b [redacted][redacted]");
}

TEST(RedactSecretsTest, EveryOccurrenceAndNothingElse) {
  EXPECT_EQ(RedactSecrets("xx-ab-ab", {"ab"}), "xx-[redacted]-[redacted]");
  EXPECT_EQ(RedactSecrets("plain", {"", "zz"}), "plain");
  // A secret that is part of the replacement text must not loop.
  EXPECT_EQ(RedactSecrets("red", {"red"}), "[redacted]");
}

}  // namespace
}  // namespace https
