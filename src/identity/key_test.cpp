#include "identity/key.h"

#include <gtest/gtest.h>

#include "fileio/fileio.h"
#include "identity/scoped_env_test.h"
#include "strfmt/strfmt.h"

namespace identity {
namespace {

std::string readFile(const std::string& path) { return fileio::ReadFile(path).value(); }

const std::string kKeyFile = "testdata/sa/service_account.json";

// Syntax faults anywhere in the text come first, worded as Go's decoder words them; then the
// shape of the document; then the type check.
TEST(ServiceAccountKeyTest, ReadAndCheck) {
  struct Case {
    std::string key;
    std::string message;  // empty: accepted
  };
  const std::string typeMessage = "invalid json key: 'type' field is %s (expected \"service_account\")";
  const std::string parse = "unable to parse json key: ";
  const Case cases[] = {
      {readFile(kKeyFile), ""},
      {R"({"type":"service_account"})", ""},
      {R"({"type":"service_account","private_key":"garbage","extra":[1,{"a":null}]})", ""},
      {R"({"type":"service_account","client_email":null})", ""},
      {R"({"type":"x","type":"service_account"})", ""},  // the last of repeated keys wins
      {R"({"typ\u0065":"service_account"})", ""},       // keys are compared unescaped
      {R"({"type":"service_account","n":1e999})", ""},  // numbers of other members are not read
      {"not json", parse + "invalid character 'o' in literal null (expecting 'u') at offset 1"},
      {"", parse + "unexpected end of JSON input"},
      {R"({"type":"service_account"} x)", parse + "invalid character 'x' after top-level value at offset 27"},
      {R"({"type":5, x})", parse + "invalid character 'x' looking for beginning of object key string at offset 11"},
      {"\xef\xbb\xbf{}", parse + "invalid character '\xc3\xaf' looking for beginning of value at offset 0"},
      {"[]", parse + "cannot read a JSON array as a service account key"},
      {R"("service_account")", parse + "cannot read a JSON string as a service account key"},
      {"true", parse + "cannot read a JSON bool as a service account key"},
      {R"({"type":"service_account","client_email":3})",
       parse + "the key's \"client_email\" field holds a JSON number, not a text"},
      {R"({"type":{"a":1}})", parse + "the key's \"type\" field holds a JSON object, not a text"},
      // The first field of the wrong kind counts, even when a later repeat holds text.
      {R"({"type":5,"type":"service_account"})", parse + "the key's \"type\" field holds a JSON number, not a text"},
      {readFile("testdata/sa/authorized_user.json"), strfmt::Sprintf(typeMessage, "\"authorized_user\"")},
      {"null", strfmt::Sprintf(typeMessage, "\"\"")},
      {"{}", strfmt::Sprintf(typeMessage, "\"\"")},
      {R"({"Type":"service_account"})", strfmt::Sprintf(typeMessage, "\"\"")},  // keys match exactly
  };
  for (const auto& c : cases) {
    auto key = validateSAKey(c.key);
    if (c.message.empty()) {
      EXPECT_TRUE(key.has_value()) << c.key << ": " << key.error().message;
    } else {
      ASSERT_FALSE(key.has_value()) << c.key;
      EXPECT_EQ(key.error().message, c.message) << c.key;
    }
  }
}

TEST(ServiceAccountKeyTest, ParseErrorsNeverQuoteTheKey) {
  // A raw line feed inside the private key is a JSON fault in the middle of the secret.
  std::string pem = readFile("../../tests/https/sa-key.pem");
  std::string key = R"({"type":"service_account","private_key":")" + pem + R"("})";
  auto r = validateSAKey(key);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "unable to parse json key: invalid character '\\n' in string literal at offset 68");
  EXPECT_EQ(r.error().message.find("MII"), std::string::npos);
}

TEST(ServiceAccountKeyTest, TokenSettings) {
  ScopedEnv noOverride(kTokenURLVariable, nullptr);
  auto key = validateSAKey(readFile(kKeyFile));
  ASSERT_TRUE(key.has_value()) << key.error().message;
  EXPECT_EQ(key->credentials.ProjectID, "proj");
  EXPECT_EQ(key->credentials.ClientID, "104523001");
  EXPECT_EQ(key->token.email, "runtime@proj.iam.orvane.example");
  EXPECT_EQ(key->token.privateKeyID, "kid-7");
  EXPECT_EQ(key->token.privateKey, readFile("../../tests/https/sa-key.pem"));
  EXPECT_EQ(key->token.scopes, std::vector<std::string>{"https://www.orvane.example/auth/cloud-platform"});
  EXPECT_EQ(key->token.tokenURL, "https://oauth2.orvane.example/token");

  auto own = validateSAKey(R"({"type":"service_account","token_uri":"https://tokens.example/t"})");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->token.tokenURL, "https://tokens.example/t");

  ScopedEnv override(kTokenURLVariable, "https://private.example/token");
  EXPECT_EQ(validateSAKey(R"({"type":"service_account","token_uri":""})")->token.tokenURL,
            "https://private.example/token");
  EXPECT_EQ(validateSAKey(R"({"type":"service_account","token_uri":"https://tokens.example/t"})")->token.tokenURL,
            "https://tokens.example/t");
}

}  // namespace
}  // namespace identity
