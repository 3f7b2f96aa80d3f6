#include "release/scope.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>

#include "release/secret.h"
#include "util/config/config.h"

namespace release {
namespace {

constexpr std::size_t kMaxLabelValue = 63;
constexpr std::size_t kMaxSubdomain = 253;

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool lowerAlnum(char c) { return alnum(c) && !(c >= 'A' && c <= 'Z'); }

// What Kubernetes takes as a label value: empty, or alphanumerics, '-', '_' and '.' that
// start and end alphanumeric, up to 63 characters.
bool isLabelValue(std::string_view v) {
  if (v.empty()) return true;
  if (v.size() > kMaxLabelValue || !alnum(v.front()) || !alnum(v.back())) return false;
  return std::all_of(v.begin(), v.end(), [](char c) { return alnum(c) || c == '-' || c == '_' || c == '.'; });
}

// A DNS subdomain, as a Secret's name must be: lowercase labels of alphanumerics and '-',
// each starting and ending alphanumeric, joined by dots, up to 253 characters.
bool isSubdomain(std::string_view v) {
  if (v.empty() || v.size() > kMaxSubdomain) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = v.find('.', start);
    std::string_view label = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || !lowerAlnum(label.front()) || !lowerAlnum(label.back())) return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return lowerAlnum(c) || c == '-'; })) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

TEST(ScopeId, PlainNamesStayReadableOthersAreEncoded) {
  struct Case {
    Scope scope;
    std::string id;  // exact id, or a prefix when hashed is set
    bool hashed = false;
  };
  const std::string longPlain(59, 'a');  // "env-" + 59 = 63: still fits
  const Case cases[] = {
      {{ScopeKind::Init, ""}, "init"},
      {{ScopeKind::Org, ""}, "org"},
      {{ScopeKind::Datastore, ""}, "datastore"},
      {{ScopeKind::Telemetry, ""}, "telemetry"},
      {{ScopeKind::Env, "test"}, "env-test"},
      {{ScopeKind::Env, "prod-eu-1"}, "env-prod-eu-1"},
      {{ScopeKind::Settings, "virtualhosts"}, "settings-virtualhosts"},
      {{ScopeKind::Env, longPlain}, "env-" + longPlain},
      {{ScopeKind::Env, longPlain + "a"}, "env-aaaa", true},
      {{ScopeKind::Env, "Test"}, "env-test-", true},
      {{ScopeKind::Env, "team_a"}, "env-team-a-", true},
      {{ScopeKind::Env, "prod.eu"}, "env-prod-eu-", true},
      {{ScopeKind::Env, "-lead"}, "env-lead-", true},
      {{ScopeKind::Env, "trail-"}, "env-trail-", true},
      {{ScopeKind::Env, "a b$(id)`x`"}, "env-a-b-id-x-", true},
      {{ScopeKind::Env, "\xC3\xA9t\xC3\xA9"}, "env-t-", true},
      {{ScopeKind::Env, "___"}, "env-", true},
      {{ScopeKind::Env, ""}, "env-", true},
      {{ScopeKind::Settings, "Virtual Hosts\n"}, "settings-virtual-hosts-", true},
  };
  for (const Case& c : cases) {
    std::string id = ScopeId(c.scope);
    SCOPED_TRACE(Describe(c.scope));
    EXPECT_LE(id.size(), kMaxScopeId);
    EXPECT_TRUE(isLabelValue(id)) << id;
    std::string secret = SecretName(c.scope, 123456);
    EXPECT_LE(secret.size(), kMaxSubdomain);
    EXPECT_TRUE(isSubdomain(secret)) << secret;
    if (c.hashed) {
      EXPECT_TRUE(id.starts_with(c.id)) << id;
      EXPECT_EQ(id.size() - id.rfind('-') - 1, kIdHashDigits) << id;
    } else {
      EXPECT_EQ(id, c.id);
    }
  }
}

TEST(ScopeId, NamesThatReadAlikeKeepApart) {
  const std::vector<std::string> names{"test", "Test", "TEST", "te_st", "te.st", "te-st", "te st", std::string(70, 'a'),
                                       std::string(71, 'a')};
  std::set<std::string> ids;
  for (const std::string& n : names) ids.insert(ScopeId({ScopeKind::Env, n}));
  EXPECT_EQ(ids.size(), names.size());
  // The same name in another kind is another scope.
  EXPECT_NE(ScopeId({ScopeKind::Env, "x"}), ScopeId({ScopeKind::Settings, "x"}));
}

TEST(Scope, DescribeAndSelectionFlags) {
  struct Case {
    Scope scope;
    std::string described, flags;
  };
  const Case cases[] = {
      {{ScopeKind::Org, ""}, "org", "--org"},
      {{ScopeKind::Env, "test"}, "env test", "--env test"},
      {{ScopeKind::Settings, "virtualhosts"}, "settings virtualhosts", "--settings virtualhosts"},
      {{ScopeKind::Env, "a b"}, "env a b", "--env 'a b'"},
      {{ScopeKind::Env, "it's$(x)"}, "env it's$(x)", "--env 'it'\\''s$(x)'"},
      {{ScopeKind::Env, ""}, "env ", "--env ''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(c.scope), c.described);
    EXPECT_EQ(SelectionFlags(c.scope), c.flags);
  }
}

TEST(Scope, KindNamesReadBack) {
  for (ScopeKind k : {ScopeKind::Init, ScopeKind::Org, ScopeKind::Env, ScopeKind::Datastore, ScopeKind::Telemetry,
                      ScopeKind::Settings})
    EXPECT_EQ(ParseKind(KindName(k)), k);
  EXPECT_EQ(ParseKind("Env"), std::nullopt);
}

TEST(ConfiguredScopes, InInstallationOrder) {
  util::Config config;
  config.Environments.resize(2);
  config.Environments[0].Name = "test";
  config.Environments[1].Name = "prod";
  const std::vector<std::string> settings{"virtualhosts"};
  const std::vector<Scope> want{{ScopeKind::Init, ""},      {ScopeKind::Org, ""},       {ScopeKind::Env, "test"},
                                {ScopeKind::Env, "prod"},   {ScopeKind::Datastore, ""}, {ScopeKind::Telemetry, ""},
                                {ScopeKind::Settings, "virtualhosts"}};
  EXPECT_EQ(ConfiguredScopes(config, settings), want);
}

}  // namespace
}  // namespace release
