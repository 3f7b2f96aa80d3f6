#include "release/rows.h"

#include <gtest/gtest.h>

#include "release/testing.h"
#include "yaml/parse.h"

namespace release {
namespace {

using nlohmann::json;
using testing::kData;
using testing::kGone;
using testing::kInit;
using testing::kOrg;
using testing::kProd;
using testing::kTest;
using testing::Listing;
using testing::MakeRecord;
using testing::SecretJson;


std::vector<Listed> listing() {
  Record org1 = MakeRecord(kOrg, 1), org2 = MakeRecord(kOrg, 2);
  org2.status = RecordStatus::Failed;
  org2.error = "unable to apply: exit status 1";
  org2.time = "2026-12-18T08:00:00Z";
  Record test1 = MakeRecord(kTest, 1), test2 = MakeRecord(kTest, 2), test3 = MakeRecord(kTest, 3);
  test3.description = "rollback to 1";
  test3.toolVersion = "0.2.0";
  json broken = SecretJson(MakeRecord(kData, 5));
  broken["data"]["stream"] = "!";
  auto listed = DecodeSecretList(Listing({SecretJson(org1), SecretJson(test2), SecretJson(org2), SecretJson(test1),
                                          SecretJson(test3), SecretJson(MakeRecord(kGone, 7)), broken}));
  if (!listed) throw std::runtime_error(listed.error().message);
  return std::move(*listed);
}

TEST(StatusRows, OneRowPerScope) {
  const std::vector<Scope> configured{kInit, kOrg, kTest, kProd, kData};
  std::vector<StatusRow> rows = StatusRows(configured, listing());
  struct Want {
    Scope scope;
    std::string status;
    std::int64_t revision;
    std::string note;
  };
  const std::vector<Want> want{
      {kInit, "not installed", 0, ""},
      {kOrg, "failed", 2, "unable to apply: exit status 1"},
      {kTest, "deployed", 3, ""},
      {kProd, "not installed", 0, ""},
      {kData, "unreadable", 5, "unable to read release record zelvanctl.datastore.v5: data.stream: not base64"},
      {kGone, "deployed", 7, "not in configuration; remove with: zelvanctl apply --all-envs --prune"},
  };
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(Describe(want[i].scope));
    EXPECT_EQ(rows[i].scope, want[i].scope);
    EXPECT_EQ(rows[i].status, want[i].status);
    EXPECT_EQ(rows[i].revision, want[i].revision);
    EXPECT_EQ(rows[i].note, want[i].note);
  }
  EXPECT_TRUE(AnyFailed(rows));
  EXPECT_FALSE(AnyFailed(std::vector<StatusRow>{rows[0], rows[2], rows[5]}));
}

TEST(FormatStatus, AlignedTableJsonAndYaml) {
  std::vector<StatusRow> rows = StatusRows(std::vector<Scope>{kInit, kTest}, listing());
  EXPECT_EQ(FormatStatus(rows, Format::Table),
            "SCOPE       REVISION   STATUS          APPLIED                VERSION   OBJECTS   NOTE\n"
            "init        -          not installed   <none>                 <none>    -\n"
            "env test    3          deployed        2026-12-17T18:42:55Z   0.2.0     1\n"
            "org         2          failed          2026-12-18T08:00:00Z   0.1.0     1         not in configuration; "
            "unable to apply: exit status 1\n"
            "env gone    7          deployed        2026-12-17T18:42:55Z   0.1.0     1         not in configuration; "
            "remove with: zelvanctl apply --all-envs --prune\n"
            "datastore   5          unreadable      <none>                 <none>    -         not in configuration; "
            "unable to read release record zelvanctl.datastore.v5: data.stream: not base64\n");
  // Without notes there is no NOTE column.
  std::vector<StatusRow> two = StatusRows(std::vector<Scope>{kInit, kTest}, {});
  two[1].status = "deployed";
  two[1].revision = 12;
  two[1].appliedAt = "2026-12-17T18:42:55Z";
  two[1].toolVersion = "0.1.0";
  two[1].objects = 4;
  EXPECT_EQ(FormatStatus(two, Format::Table),
            "SCOPE      REVISION   STATUS          APPLIED                VERSION   OBJECTS\n"
            "init       -          not installed   <none>                 <none>    -\n"
            "env test   12         deployed        2026-12-17T18:42:55Z   0.1.0     4\n");

  json parsed = json::parse(FormatStatus(rows, Format::Json));
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(parsed.size(), rows.size());
  EXPECT_EQ(parsed[1], json({{"scope", "env test"},
                             {"kind", "env"},
                             {"name", "test"},
                             {"status", "deployed"},
                             {"revision", 3},
                             {"appliedAt", "2026-12-17T18:42:55Z"},
                             {"toolVersion", "0.2.0"},
                             {"objects", 1},
                             {"note", ""}}));
  EXPECT_EQ(json::parse(FormatStatus({}, Format::Json)), json::array());

  auto yamlDoc = yaml::Parse(FormatStatus(rows, Format::Yaml));
  ASSERT_TRUE(yamlDoc.has_value()) << yamlDoc.error().message;
  ASSERT_EQ(yamlDoc->root->kind, yaml::Kind::Sequence);
  EXPECT_EQ(yamlDoc->root->size, rows.size());
}

TEST(FormatStatus, CellsNeverBreakALine) {
  StatusRow row{{ScopeKind::Env, "a\nb\tc"}, "deployed", 1, "t", "v", 1, ""};
  std::string table = FormatStatus(std::vector<StatusRow>{row}, Format::Table);
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
  EXPECT_NE(table.find("\"env a\\nb\\tc\""), std::string::npos) << table;
  // In YAML and JSON the name reads back exactly.
  auto doc = yaml::Parse(FormatStatus(std::vector<StatusRow>{row}, Format::Yaml));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->root->first->child(5)->value, "a\nb\tc");
  EXPECT_EQ(json::parse(FormatStatus(std::vector<StatusRow>{row}, Format::Json))[0]["name"], "a\nb\tc");
}

TEST(HistoryRows, NewestFirstOlderDeployedOnesSuperseded) {
  std::vector<HistoryRow> rows = HistoryRows(kTest, listing());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].revision, 3);
  EXPECT_EQ(rows[0].status, "deployed");
  EXPECT_EQ(rows[0].description, "rollback to 1");
  EXPECT_EQ(rows[1].revision, 2);
  EXPECT_EQ(rows[1].status, "superseded");
  EXPECT_EQ(rows[2].revision, 1);
  EXPECT_EQ(rows[2].status, "superseded");

  std::vector<HistoryRow> org = HistoryRows(kOrg, listing());
  ASSERT_EQ(org.size(), 2u);
  EXPECT_EQ(org[0].status, "failed");
  EXPECT_EQ(org[1].status, "deployed") << "the last deployed revision stays deployed after a failure";
  EXPECT_EQ(FormatHistory(kOrg, org, Format::Table),
            "REVISION   APPLIED                STATUS     VERSION   OBJECTS   DESCRIPTION   NOTE\n"
            "2          2026-12-18T08:00:00Z   failed     0.1.0     1         apply         unable to apply: exit status 1\n"
            "1          2026-12-17T18:42:55Z   deployed   0.1.0     1         apply\n");
  json parsed = json::parse(FormatHistory(kOrg, org, Format::Json));
  EXPECT_EQ(parsed[0]["revision"], 2);
  EXPECT_EQ(parsed[0]["configDigest"], Digest("config"));

  std::vector<HistoryRow> data = HistoryRows(kData, listing());
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].status, "unreadable");
  EXPECT_TRUE(HistoryRows(kProd, listing()).empty());
}

TEST(ParseFormat, TheOutputFormats) {
  EXPECT_EQ(ParseFormat(""), Format::Table);
  EXPECT_EQ(ParseFormat("json"), Format::Json);
  EXPECT_EQ(ParseFormat("yaml"), Format::Yaml);
  auto bad = ParseFormat("wide");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "unknown output format \"wide\": want json or yaml");
}

}  // namespace
}  // namespace release
