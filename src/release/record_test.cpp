#include "release/record.h"

#include <gtest/gtest.h>

#include "util/config/config.h"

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

}  // namespace
}  // namespace release
