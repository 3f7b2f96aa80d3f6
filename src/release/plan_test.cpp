#include "release/plan.h"

#include <gtest/gtest.h>

#include "release/testing.h"

namespace release {
namespace {

using nlohmann::json;
using testing::kOrg;
using testing::kTest;
using testing::Listing;
using testing::MakeRecord;
using testing::SecretJson;


std::vector<Listed> decode(const std::vector<json>& items) { return DecodeSecretList(Listing(items)).value(); }

json failed(Scope scope, std::int64_t revision) {
  Record r = MakeRecord(std::move(scope), revision);
  r.status = RecordStatus::Failed;
  return SecretJson(r);
}

json corrupt(Scope scope, std::int64_t revision) {
  json s = SecretJson(MakeRecord(std::move(scope), revision));
  s["data"]["stream"] = "!";
  return s;
}

TEST(LastRecord, NewestOrRefusal) {
  struct Case {
    std::string name;
    std::vector<json> items;
    bool deployedOnly;
    std::int64_t want;        // 0: none
    std::string error;        // the refusal's start, when refused
  };
  const std::vector<Case> cases{
      {"no record", {SecretJson(MakeRecord(kOrg, 1))}, false, 0, ""},
      {"newest", {SecretJson(MakeRecord(kTest, 1)), SecretJson(MakeRecord(kTest, 3)), SecretJson(MakeRecord(kTest, 2))}, false, 3, ""},
      {"newest even if failed", {SecretJson(MakeRecord(kTest, 1)), failed(kTest, 2)}, false, 2, ""},
      {"newest deployed", {SecretJson(MakeRecord(kTest, 1)), failed(kTest, 2)}, true, 1, ""},
      {"only failures", {failed(kTest, 1)}, true, 0, ""},
      {"the newest cannot be read", {SecretJson(MakeRecord(kTest, 1)), corrupt(kTest, 2)}, false, 0,
       "unable to read release record zelvanctl.env-test.v2: "},
      {"an unreadable one newer than the deployed one", {SecretJson(MakeRecord(kTest, 1)), corrupt(kTest, 2)}, true, 0,
       "unable to read release record zelvanctl.env-test.v2: "},
      {"an older one cannot be read", {corrupt(kTest, 1), SecretJson(MakeRecord(kTest, 2))}, true, 2, ""},
  };
  for (const Case& c : cases) {
    auto last = LastRecord(decode(c.items), kTest, c.deployedOnly);
    if (!c.error.empty()) {
      ASSERT_FALSE(last.has_value()) << c.name;
      EXPECT_TRUE(last.error().message.starts_with(c.error)) << c.name << ": " << last.error().message;
      continue;
    }
    ASSERT_TRUE(last.has_value()) << c.name << ": " << last.error().message;
    EXPECT_EQ(last->has_value() ? (*last)->revision : 0, c.want) << c.name;
  }
}

TEST(NewRecord, WhatARunRecords) {
  RunFacts facts{kTest, "kind: ConfigMap\nmetadata: {name: a, namespace: n}\n", "sha256:x", "rollback to 3", "0.1.0",
                 std::chrono::system_clock::time_point{}, "unable to apply: exit status 1\nkubectl said more\n"};
  auto r = NewRecord(facts);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->status, RecordStatus::Failed);
  EXPECT_EQ(r->error, "unable to apply: exit status 1");
  EXPECT_EQ(r->time, "1970-01-01T00:00:00Z");
  EXPECT_EQ(r->objects, (std::vector<ObjectRef>{{"", "ConfigMap", "n", "a"}}));
  EXPECT_EQ(r->description, "rollback to 3");
  facts.error.clear();
  EXPECT_EQ(NewRecord(facts)->status, RecordStatus::Deployed);
  facts.stream = "kind: [";
  EXPECT_FALSE(NewRecord(facts).has_value());
}

TEST(SecretsToTrim, TheOldestBeyondKeep) {
  std::vector<Listed> listed = decode({SecretJson(MakeRecord(kTest, 1)), corrupt(kTest, 2), SecretJson(MakeRecord(kTest, 3)),
                                       SecretJson(MakeRecord(kOrg, 1))});
  EXPECT_EQ(SecretsToTrim(listed, kTest, 1), (std::vector<std::string>{"zelvanctl.env-test.v1", "zelvanctl.env-test.v2"}));
  EXPECT_EQ(SecretsToTrim(listed, kTest, 3), std::vector<std::string>{});
  EXPECT_EQ(SecretsToTrim(listed, kTest, 0), std::vector<std::string>{});
  EXPECT_EQ(SecretsToTrim(listed, kOrg, 1), std::vector<std::string>{});
  EXPECT_EQ(Revisions(listed, kTest), (std::vector<std::int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace release
