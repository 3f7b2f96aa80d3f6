#include "release/kubectl/records.h"

#include <gtest/gtest.h>

#include "fake_kubectl_fixture.h"
#include "release/revisions.h"
#include "release/testing.h"

namespace release {
namespace {

using nlohmann::json;

class Records : public util::testing::FakeKubectl {};

const Scope kTest{ScopeKind::Env, "test"};

TEST_F(Records, ListsOneScopeOrAll) {
  Answer(testing::Listing({testing::SecretJson(testing::MakeRecord(kTest, 2))}));
  auto listed = ListRecords(&kTest);
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].revision, 2);
  ASSERT_TRUE(ListRecords(nullptr).has_value());
  using Args = std::vector<std::string>;
  EXPECT_EQ(Argv(), (std::vector<Args>{
                        {"get", "secrets", "-n", "zelvan-system", "-l",
                         "app.kubernetes.io/managed-by=zelvanctl,zelvanctl.io/scope=env-test", "-o", "json"},
                        {"get", "secrets", "-n", "zelvan-system", "-l", "app.kubernetes.io/managed-by=zelvanctl", "-o",
                         "json"}}));
}

TEST_F(Records, CarriesTheConnectionOptions) {
  Answer("{\"items\":[]}");
  util::ConnectionOptions previous = util::SetConnectionOptions({"/k/config", "lab"});
  auto listed = ListRecords(nullptr);
  util::SetConnectionOptions(previous);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(Argv().size(), 1u);
  EXPECT_EQ(Argv()[0][0], "--kubeconfig=/k/config");
  EXPECT_EQ(Argv()[0][1], "--context=lab");
}

TEST_F(Records, AListingKubectlCannotGiveNamesItsReason) {
  Answer("", "Error from server (Forbidden): secrets is forbidden\n", 1);
  auto listed = ListRecords(nullptr);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().message,
            "unable to list the release records: exit status 1: Error from server (Forbidden): secrets is forbidden");
}

TEST_F(Records, CreateTakesTheNextNumberOnAConflict) {
  // Revisions 4 and 5 were taken by another operator after the listing said 3.
  Script(json::array({
      {{"prefix", {"create"}}, {"stdinContains", "zelvanctl.env-test.v4"}, {"stderr", "Error from server (AlreadyExists): secrets \"zelvanctl.env-test.v4\" already exists\n"}, {"exit", 1}},
      {{"prefix", {"create"}}, {"stdinContains", "zelvanctl.env-test.v5"}, {"stderr", "Error from server (AlreadyExists): secrets \"zelvanctl.env-test.v5\" already exists\n"}, {"exit", 1}},
      {{"prefix", {"create"}}, {"stdout", "secret/zelvanctl.env-test.v6 created\n"}},
  }));
  const std::vector<std::int64_t> taken{1, 3, 2};
  auto written = CreateRecord(testing::MakeRecord(kTest, 0), taken);
  ASSERT_TRUE(written.has_value()) << written.error().message;
  EXPECT_EQ(*written, 6);
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const json& c : calls) EXPECT_EQ(c["args"], json({"create", "-f", "-"}));
  json created = json::parse(calls[2]["stdin"].get<std::string>());
  EXPECT_EQ(created["metadata"]["name"], "zelvanctl.env-test.v6");
  EXPECT_EQ(created["metadata"]["labels"]["zelvanctl.io/revision"], "6");
  auto listed = DecodeSecretList(testing::Listing({created}));
  ASSERT_TRUE(listed.has_value());
  ASSERT_TRUE((*listed)[0].record.has_value()) << (*listed)[0].record.error().message;
  EXPECT_EQ((*listed)[0].record->revision, 6) << "the data holds the number the name holds";
}

TEST_F(Records, CreateGivesUp) {
  struct Case {
    std::string name, err;
    std::size_t calls;
    std::string want;
  };
  const Case cases[] = {
      {"forbidden: no retry", "Error from server (Forbidden): secrets is forbidden: cannot create\n", 1,
       "unable to write release record zelvanctl.env-test.v1: exit status 1: Error from server (Forbidden): secrets is "
       "forbidden: cannot create"},
      {"namespace missing", "Error from server (NotFound): namespaces \"zelvan-system\" not found\n", 1,
       "unable to write release record zelvanctl.env-test.v1: exit status 1: Error from server (NotFound): namespaces "
       "\"zelvan-system\" not found"},
      {"always taken", "Error from server (AlreadyExists): already exists\n", kCreateAttempts,
       "unable to write release record zelvanctl.env-test.v5: exit status 1: Error from server (AlreadyExists): already "
       "exists"},
  };
  for (const Case& c : cases) {
    Answer("", c.err, 1);
    std::size_t before = Calls().size();
    auto written = CreateRecord(testing::MakeRecord(kTest, 0), {});
    ASSERT_FALSE(written.has_value()) << c.name;
    EXPECT_EQ(written.error().message, c.want) << c.name;
    EXPECT_EQ(Calls().size() - before, c.calls) << c.name;
  }
}

TEST_F(Records, DeletesInOneRunOrNone) {
  Answer("");
  ASSERT_TRUE(DeleteRecords({}).has_value());
  EXPECT_TRUE(Calls().empty());
  const std::vector<std::string> names{"zelvanctl.org.v1", "zelvanctl.org.v2"};
  ASSERT_TRUE(DeleteRecords(names).has_value());
  EXPECT_EQ(Argv(), (std::vector<std::vector<std::string>>{
                        {"delete", "secret", "-n", "zelvan-system", "--ignore-not-found", "zelvanctl.org.v1",
                         "zelvanctl.org.v2"}}));
}

}  // namespace
}  // namespace release
