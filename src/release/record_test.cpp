#include "release/record.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "util/config/config.h"
#include "yaml/parse.h"

namespace release {
namespace {

TEST(ObjectsOf, EveryObjectOfTheStream) {
  struct Case {
    std::string name;
    std::string stream;
    std::vector<ObjectRef> want;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"comments and separators only", "---\n# nothing\n---\n", {}},
      {"one object",
       "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: a\n  namespace: ns\n",
       {{"v1", "ConfigMap", "ns", "a"}}},
      {"cluster-scoped, then a namespaced one",
       "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: ns\n---\napiVersion: apps/v1\nkind: Deployment\n"
       "metadata: {name: d, namespace: ns}\n",
       {{"v1", "Namespace", "", "ns"}, {"apps/v1", "Deployment", "ns", "d"}}},
      {"documents without a kind or a name are skipped",
       "metadata:\n  name: nokind\n---\nkind: ConfigMap\nmetadata: {}\n---\nkind: ConfigMap\nmetadata:\n  name: ~\n"
       "---\nplain scalar\n---\n- a list\n",
       {}},
      {"a List stands for its items",
       "apiVersion: v1\nkind: List\nitems:\n- apiVersion: v1\n  kind: ConfigMap\n  metadata: {name: a, namespace: n}\n"
       "- kind: Secret\n  metadata: {name: b, namespace: n}\n- metadata: {name: nokind}\n",
       {{"v1", "ConfigMap", "n", "a"}, {"v1", "Secret", "n", "b"}}},
      {"a typed list names its items' kind",
       "apiVersion: v1\nkind: SecretList\nitems:\n- metadata: {name: s1}\n- metadata: {name: s2}\n",
       {{"v1", "Secret", "", "s1"}, {"v1", "Secret", "", "s2"}}},
      {"a List without items holds nothing", "apiVersion: v1\nkind: List\nmetadata: {name: l}\nitems: []\n", {}},
      {"values reached through aliases",
       "apiVersion: v1\nkind: &k ConfigMap\nmetadata: &m\n  name: a\n  namespace: n\n---\n"
       "apiVersion: v1\nkind: &k2 Service\nmetadata: {name: &n svc, labels: {x: *n}}\n",
       {{"v1", "ConfigMap", "n", "a"}, {"v1", "Service", "", "svc"}}},
      {"line breaks that libyaml counts (CR, CRLF)", "kind: ConfigMap\r\nmetadata:\r\n  name: crlf\r\n",
       {{"", "ConfigMap", "", "crlf"}}},
  };
  for (const Case& c : cases) {
    auto got = ObjectsOf(c.stream);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.name;
  }
  EXPECT_FALSE(ObjectsOf("kind: [\n").has_value());
}

TEST(Digest, Sha256InHex) {
  EXPECT_EQ(Digest("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ConfigDigest, AnEnvironmentScopeSeesOnlyItsOwnEnvironment) {
  util::Config config;
  config.Environments.resize(2);
  config.Environments[0].Name = "test";
  config.Environments[1].Name = "prod";
  const Scope test{ScopeKind::Env, "test"}, prod{ScopeKind::Env, "prod"}, org{ScopeKind::Org, ""};
  const std::string testBefore = ConfigDigest(config, test), prodBefore = ConfigDigest(config, prod),
                    orgBefore = ConfigDigest(config, org);
  EXPECT_NE(testBefore, prodBefore);
  EXPECT_EQ(ConfigDigest(config, test), testBefore) << "the digest is a function of the configuration";

  config.Environments[1].PollInterval = 30;
  EXPECT_EQ(ConfigDigest(config, test), testBefore) << "another environment changed";
  EXPECT_NE(ConfigDigest(config, prod), prodBefore);
  EXPECT_NE(ConfigDigest(config, org), orgBefore);

  config.Namespace = "other";
  EXPECT_NE(ConfigDigest(config, test), testBefore) << "a shared value changed";
}

TEST(Rfc3339, UtcToTheSecond) {
  using namespace std::chrono;
  EXPECT_EQ(Rfc3339(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(Rfc3339(system_clock::time_point{seconds{1798051375} + milliseconds{999}}), "2026-12-23T18:42:55Z");
}

TEST(FirstLine, AnyLineBreakEndsIt) {
  struct Case {
    std::string message, want;
  };
  const Case cases[] = {
      {"", ""},
      {"one", "one"},
      {"one\ntwo", "one"},
      {"one\r\ntwo", "one"},
      {"one\rtwo", "one"},
      {"one\xC2\x85two", "one"},
      {"one\xE2\x80\xA8two", "one"},
      {"one\xE2\x80\xA9two", "one"},
      {"\xC3\xA9t\xC3\xA9 ok", "\xC3\xA9t\xC3\xA9 ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstLine(c.message), c.want) << c.message;
}

// Texts planted in a record: what the table and messages show holds no byte that moves the
// terminal's cursor, breaks a line or starts an escape sequence, and the YAML of each reads
// back as the very text.
TEST(DisplayText, PrintableAsItIsAnythingElseQuoted) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"apply", "apply"},
      {"rollback to 3", "rollback to 3"},
      {"\xC3\xA9t\xC3\xA9 \"q\" \\", "\xC3\xA9t\xC3\xA9 \"q\" \\"},
      {"a\nb", "\"a\\nb\""},
      {"a\rb", "\"a\\rb\""},
      {"a\tb", "\"a\\tb\""},
      {"\x1b]0;owned\x07", "\"\\x1b]0;owned\\a\""},
      {"a\x7f", "\"a\\x7f\""},
      {"a\xC2\x85" "b", "\"a\\u0085b\""},            // NEL
      {"a\xC2\x9B" "2J", "\"a\\u009b2J\""},          // CSI, the C1 form of ESC [
      {"a\xE2\x80\xA8" "b", "\"a\\u2028b\""},        // LINE SEPARATOR
      {"a\xE2\x80\xA9" "b", "\"a\\u2029b\""},        // PARAGRAPH SEPARATOR
      {"a\xE2\x80\xAE" "b", "\"a\\u202eb\""},        // RIGHT-TO-LEFT OVERRIDE
      {"a\xFF" "b", "\"a\\xffb\""},                    // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayText(c.text), c.shown) << c.text;
}

TEST(QuoteData, ReadsBackAsTheTextInYamlAndJson) {
  const std::string texts[] = {
      "apply", "", "a\nb\r\n", "\x1b[31mred", "a\x7f", "a\xC2\x85" "b", "a\xC2\x9B" "2J", "\xC2\x80\xC2\x9F",
      "a\xE2\x80\xA8" "b\xE2\x80\xA9", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xC3\xA9t\xC3\xA9 <&> \"q\" \\ #: -",
      "\xE2\x80\xAE" "evil\xE2\x81\xA6", "\xC2\xA0\xEF\xBB\xBF", "\xF0\x9F\x98\x80 \xF3\xA0\x80\x81",
  };
  for (const std::string& text : texts) {
    const std::string quoted = QuoteData(text);
    for (char c : quoted) {
      auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 && u != 0x7f) << quoted;
    }
    EXPECT_EQ(quoted.find("\xC2\x85"), std::string::npos) << quoted;
    EXPECT_EQ(quoted.find("\xE2\x80\xAE"), std::string::npos) << quoted;
    EXPECT_EQ(nlohmann::json::parse(quoted).get<std::string>(), text) << quoted;
    const std::string doc = "key: " + quoted + "\n";
    auto parsed = yaml::ParseStream(doc);
    ASSERT_TRUE(parsed.has_value()) << doc << ": " << parsed.error().message;
    ASSERT_EQ(parsed->size(), 1u) << doc;
    const yaml::Node* root = (*parsed)[0].root;
    ASSERT_TRUE(root && root->kind == yaml::Kind::Mapping && root->first && root->first->next) << doc;
    EXPECT_EQ(std::string(root->first->next->value), text) << doc;
  }
}

}  // namespace
}  // namespace release
