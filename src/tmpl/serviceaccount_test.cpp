#include "tmpl/serviceaccount.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "fileio/fileio.h"
#include "https/https_fixture_test.h"
#include "identity/key.h"
#include "identity/scoped_env_test.h"
#include "identity/settings.h"
#include "tmpl/text.h"
#include "util/log/logging.h"

namespace tmpl {
namespace {

using json = nlohmann::json;
using namespace identity;

std::string readFile(const std::string& path) { return fileio::ReadFile(path).value(); }

const std::string kKeyFile = "../identity/testdata/sa/service_account.json";
const std::string kPipes = "\n|\n|\n";

// ---------------------------------------------------------------- key check (no network)

// The two loaders without permission test put their words around the key check's message and
// hand back the key text, byte for byte, in base64.
TEST(ServiceAccountKeyTest, LoadersWithoutPermissionTest) {
  struct Case {
    std::string key;
    std::string inner;  // empty: accepted
  };
  const Case cases[] = {
      {readFile(kKeyFile), ""},
      {"{\"type\": \"service_account\"}\n\n", ""},
      {"not json",
       "unable to parse json key: invalid character 'o' in literal null (expecting 'u') at offset 1"},
      {"{}", "invalid json key: 'type' field is \"\" (expected \"service_account\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto mart = loadMartServiceAccount(c.key);
    auto cassandra = loadCassandraServiceAccount(c.key);
    if (c.inner.empty()) {
      ASSERT_TRUE(mart.has_value()) << mart.error().message;
      ASSERT_TRUE(cassandra.has_value()) << cassandra.error().message;
      EXPECT_EQ(Base64Decode(*mart), c.key);
      EXPECT_EQ(*cassandra, *mart);
    } else {
      ASSERT_FALSE(mart.has_value());
      ASSERT_FALSE(cassandra.has_value());
      EXPECT_EQ(mart.error().message, kPipes + "mart service account json key is invalid: " + c.inner);
      EXPECT_EQ(cassandra.error().message, kPipes + "cassandra service account json key is invalid: " + c.inner);
    }
  }
}

TEST(ServiceAccountLoaderTest, BadTimeoutSettingFailsTheLoader) {
  ScopedEnv timeout(kRequestTimeoutVariable, "soon");
  auto r = loadLoggerServiceAccount("proj", readFile(kKeyFile), true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message,
            "failed to validate logger service account: invalid ZELVAN_HTTP_TIMEOUT \"soon\": want a decimal number "
            "of seconds above 0 and at most 86400 (such as 30 or 2.5)");
}

// ---------------------------------------------------------------- against a loopback server

std::vector<std::string>* capturedLines = nullptr;
void captureLine(std::string_view line) { capturedLines->emplace_back(line); }

// The loaders reach every endpoint on the loopback server.
class ServiceAccountLoopbackTest : public LoopbackTest {
 protected:
  static void SetUpTestSuite() {
    LoopbackTest::SetUpTestSuite();
    ASSERT_NE(server_, nullptr);
    env_ = new std::vector<std::unique_ptr<ScopedEnv>>;
    for (const auto& [name, value] : {std::pair{kManagementAPIHostVariable, server_->address()},
                                      std::pair{kResourceManagerHostVariable, server_->address()},
                                      std::pair{kTokenURLVariable, server_->url("/token")}}) {
      env_->push_back(std::make_unique<ScopedEnv>(name, value.c_str()));
    }
  }
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
    LoopbackTest::TearDownTestSuite();
  }

  void SetUp() override {
    LoopbackTest::SetUp();
    capturedLines = &lines_;
    zlog::SetSink(captureLine);
    zlog::SetVerbose(true);
  }

  // Every run of this suite goes through here: no secret that the run handled may show in
  // what the program wrote or returned as a message.
  void TearDown() override {
    zlog::SetVerbose(false);
    zlog::SetSink(nullptr);
    capturedLines = nullptr;
    std::string shown = messages_;
    for (const auto& l : lines_) shown += l;
    std::vector<std::string> secrets;
    std::istringstream pem(readFile("../../tests/https/sa-key.pem"));
    for (std::string line; std::getline(pem, line);) {
      if (!line.starts_with("-----")) secrets.push_back(line);
    }
    for (const auto& r : server_->Requests()) {
      for (const char* field : {"assertion", "token_issued"}) {
        if (r.contains(field) && !r[field].get<std::string>().empty()) secrets.push_back(r[field]);
      }
    }
    for (const auto& s : secrets) {
      EXPECT_EQ(shown.find(s), std::string::npos) << "secret shown, starting " << s.substr(0, 8);
    }
  }

  // Remembers a loader's outcome for the secret check and returns its message ("" on success).
  std::string outcome(const errors::Result<std::string>& r) {
    if (r) return "";
    messages_ += r.error().message;
    return r.error().message;
  }

  // The progress lines written so far, debug lines left out.
  std::string progress() const {
    std::string out;
    for (const auto& l : lines_) {
      if (!l.starts_with("DEBUG ")) out += l;
    }
    return out;
  }

  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_->Requests()) out.push_back(r["path"]);
    return out;
  }

  static std::string key() { return readFile(kKeyFile); }
  static json has(std::vector<std::string> p) { return {{"json", {{"permissions", p}}}}; }

  static constexpr const char* kProjectPath = "/v1/projects/proj:testIamPermissions";
  static constexpr const char* kEnvPath = "/v1/organizations/org1/environments/env1:testIamPermissions";
  const std::string kSyncProgress =
      "\nValidating \"Synchronizer\" IAM permissions against project \"proj\"\n"
      "\nValidating \"Synchronizer\" IAM permissions against Zelvan org \"org1\", env \"env1\"\n";
  const std::vector<std::string> kSyncPermissions = {"zelvan.environments.get", "zelvan.environments.manageRuntime"};

  static std::vector<std::unique_ptr<ScopedEnv>>* env_;
  std::vector<std::string> lines_;
  std::string messages_;
};

std::vector<std::unique_ptr<ScopedEnv>>* ServiceAccountLoopbackTest::env_ = nullptr;

TEST_F(ServiceAccountLoopbackTest, NotStrictChecksOnlyTheKey) {
  for (std::string project : {"", "proj"}) {
    auto r = loadLoggerServiceAccount(project, key(), false);
    ASSERT_EQ(outcome(r), "");
    EXPECT_EQ(Base64Decode(*r), key());
    r = loadSynchronizerServiceAccount(project, "", "org1", "env1", key(), false);
    ASSERT_EQ(outcome(r), "");
  }
  // The key is checked whatever strict says.
  EXPECT_EQ(outcome(loadWatcherServiceAccount("proj", "{}", false)),
            "failed to validate watcher service account: " + kPipes +
                "invalid Zelvan Runtime Agent service account. service account json key is invalid: invalid json "
                "key: 'type' field is \"\" (expected \"service_account\")");
  EXPECT_EQ(progress(), "");
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ServiceAccountLoopbackTest, StrictWithoutProjectFailsBeforeAnyRequest) {
  EXPECT_EQ(outcome(loadConnectAgentServiceAccount("", key(), true)),
            "failed to validate connect agent service account: " + kPipes +
                "cannot determine Plenx project ID from overrides config");
  EXPECT_EQ(progress(), "");
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ServiceAccountLoopbackTest, HeldAtProjectLevelSucceedsAfterOneGrant) {
  server_->SetScript({{kProjectPath, {has({"logging.logEntries.create"})}}});
  auto r = loadLoggerServiceAccount("proj", key(), true);
  ASSERT_EQ(outcome(r), "");
  EXPECT_EQ(Base64Decode(*r), key());
  EXPECT_EQ(progress(), "\nValidating \"Logger\" IAM permissions against project \"proj\"\n");

  auto requests = server_->Requests();
  ASSERT_EQ(paths(), (std::vector<std::string>{"/token", kProjectPath}));
  const json& grant = requests[0];
  ExpectGrant(grant, "kid-7", "runtime@proj.iam.orvane.example", "https://www.orvane.example/auth/cloud-platform");

  const json& test = requests[1];
  EXPECT_EQ(test["body"], R"({"permissions":["logging.logEntries.create"]})");
  EXPECT_EQ(test["content_type"], "application/json");
  EXPECT_EQ(test["authorization"], "Bearer " + grant["token_issued"].get<std::string>());
}

TEST_F(ServiceAccountLoopbackTest, TokenEndpointOfTheKeyIsUsed) {
  json k = json::parse(key());
  k["token_uri"] = server_->url("/token-of-key");
  server_->SetScript({{kProjectPath, {has({"logging.logEntries.create"})}}});
  ASSERT_EQ(outcome(loadLoggerServiceAccount("proj", k.dump(), true)), "");
  auto requests = server_->Requests();
  ASSERT_EQ(paths(), (std::vector<std::string>{"/token-of-key", kProjectPath}));
  EXPECT_EQ(requests[0]["claims"]["aud"], server_->url("/token-of-key"));
}

TEST_F(ServiceAccountLoopbackTest, ProjectFailuresThatLeadOnToTheEnvironment) {
  const std::pair<std::string, json> cases[] = {
      {"lacking one", has({"zelvan.environments.get"})},
      {"server error", {{"status", 500}, {"body", "boom"}}},
      {"not json", {{"body", "<html>"}}},
      {"body cut short", {{"body", "{\"permissions\":"}, {"truncate", 20}}},
  };
  for (const auto& [name, projectAnswer] : cases) {
    SCOPED_TRACE(name);
    lines_.clear();
    server_->SetScript({{kProjectPath, {projectAnswer}}, {kEnvPath, {has(kSyncPermissions)}}});
    auto r = loadSynchronizerServiceAccount("proj", "", "org1", "env1", key(), true);
    ASSERT_EQ(outcome(r), "");
    EXPECT_EQ(Base64Decode(*r), key());
    EXPECT_EQ(progress(), kSyncProgress);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/token", kProjectPath, kEnvPath}));
    EXPECT_EQ(server_->Requests()[2]["body"],
              R"({"permissions":["zelvan.environments.get","zelvan.environments.manageRuntime"]})");
  }
}

TEST_F(ServiceAccountLoopbackTest, ForbiddenAtProjectLevelEndsTheTest) {
  server_->SetScript({{kProjectPath, {{{"status", 403}, {"body", "permission denied on resource project proj"}}}},
                      {kEnvPath, {has({"zelvan.environments.getDataLocation"})}}});
  EXPECT_EQ(outcome(loadUDCAServiceAccount("proj", "", "org1", "env1", key(), true)),
            "failed to validate udca service account: permission denied on resource project proj");
  EXPECT_EQ(progress(), "\nValidating \"UDCA\" IAM permissions against project \"proj\"\n");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/token", kProjectPath}));
}

TEST_F(ServiceAccountLoopbackTest, LackingAtProjectAndForbiddenAtEnvironment) {
  server_->SetScript({{kProjectPath, {has({})}}, {kEnvPath, {{{"status", 403}, {"body", "denied"}}}}});
  EXPECT_EQ(outcome(loadSynchronizerServiceAccount("proj", "", "org1", "env1", key(), true)),
            "failed to validate synchronizer service account: " + kPipes +
                "invalid config or insufficient privileges required to check \"Synchronizer\" service account "
                "permission for project \"proj\", org \"org1\", env \"env1\" using API: \"" +
                server_->url(kEnvPath) + "\"");
  EXPECT_EQ(progress(), kSyncProgress);
}

TEST_F(ServiceAccountLoopbackTest, EnvironmentFailureOtherThanForbiddenIsReportedAsIs) {
  server_->SetScript({{kProjectPath, {has({})}}, {kEnvPath, {{{"status", 404}, {"body", "no such environment"}}}}});
  EXPECT_EQ(outcome(loadSynchronizerServiceAccount("proj", "", "org1", "env1", key(), true)),
            "failed to validate synchronizer service account: no such environment");
}

TEST_F(ServiceAccountLoopbackTest, WithoutEnvironmentTheProjectFailureIsFinal) {
  server_->SetScript({{kProjectPath, {{{"status", 500}, {"body", "internal error"}}}}});
  EXPECT_EQ(outcome(loadLoggerServiceAccount("proj", key(), true)),
            "failed to validate logger service account: internal error");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/token", kProjectPath}));
  // An empty env on a loader that takes one behaves the same.
  lines_.clear();
  EXPECT_EQ(outcome(loadUDCAServiceAccount("proj", "", "org1", "", key(), true)),
            "failed to validate udca service account: internal error");
  EXPECT_EQ(progress(), "\nValidating \"UDCA\" IAM permissions against project \"proj\"\n");
}

TEST_F(ServiceAccountLoopbackTest, AnswersThatDoNotListEveryPermissionInOrder) {
  const std::vector<std::string> required = {
      "monitoring.metricDescriptors.create",         "monitoring.metricDescriptors.get",
      "monitoring.metricDescriptors.list",           "monitoring.monitoredResourceDescriptors.get",
      "monitoring.monitoredResourceDescriptors.list", "monitoring.timeSeries.create"};
  std::vector<std::string> reordered = required;
  std::swap(reordered[0], reordered[5]);
  std::vector<std::string> some(required.begin(), required.begin() + 3);
  std::vector<std::string> extra = required;
  extra.push_back("monitoring.other");
  const json answers[] = {has(reordered), has(some), has(extra), {{"json", json::object()}}};
  const std::string missing =
      "failed to validate metrics service account: " + kPipes +
      "invalid Metrics service account. service account \"runtime@proj.iam.orvane.example\" is missing 1 or more "
      "required permissions [monitoring.metricDescriptors.create monitoring.metricDescriptors.get "
      "monitoring.metricDescriptors.list monitoring.monitoredResourceDescriptors.get "
      "monitoring.monitoredResourceDescriptors.list monitoring.timeSeries.create]. visit "
      "https://docs.orvane.example/zelvan/runtime/latest/service-accounts#recommended-service-accounts for more "
      "details on setting up zelvan orvane service account permissions";
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.dump());
    server_->SetScript({{kProjectPath, {answer}}});
    EXPECT_EQ(outcome(loadMetricsServiceAccount("proj", key(), true)), missing);
  }
  server_->SetScript({{kProjectPath, {has(required)}}});
  EXPECT_EQ(outcome(loadMetricsServiceAccount("proj", key(), true)), "");
}

TEST_F(ServiceAccountLoopbackTest, BrokenPrivateKeyFailsAtTheFirstRequestWithoutTraffic) {
  json k = json::parse(key());
  k["private_key"] = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const std::string tokenFailure =
      "oauth2: cannot fetch token: private key is neither a PEM block nor DER in PKCS #8 or PKCS #1 form";
  EXPECT_EQ(outcome(loadMetricsServiceAccount("proj", k.dump(), true)),
            "failed to validate metrics service account: http error when calling testIamPermissions for service "
            "account: Post \"" + server_->url(kProjectPath) + "\": " + tokenFailure);
  // With an environment both tests fail alike; the failed grant is not tried again.
  lines_.clear();
  EXPECT_EQ(outcome(loadSynchronizerServiceAccount("proj", "", "org1", "env1", k.dump(), true)),
            "failed to validate synchronizer service account: http error when calling testIamPermissions for "
            "service account: Post \"" + server_->url(kEnvPath) + "\": " + tokenFailure);
  EXPECT_EQ(progress(), kSyncProgress);
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ServiceAccountLoopbackTest, TokenEndpointRefusal) {
  server_->SetScript({{"/token", {{{"status", 401}, {"json", {{"error", "invalid_client"}}}}}},
                      {kProjectPath, {has({"logging.logEntries.create"})}}});
  EXPECT_EQ(outcome(loadLoggerServiceAccount("proj", key(), true)),
            "failed to validate logger service account: http error when calling testIamPermissions for service "
            "account: Post \"" + server_->url(kProjectPath) +
                "\": oauth2: cannot fetch token: status 401\nResponse: {\"error\": \"invalid_client\"}");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/token"}));
}

TEST_F(ServiceAccountLoopbackTest, ServerThatNeverAnswersTimesOut) {
  ScopedEnv timeout(kRequestTimeoutVariable, "0.5");
  server_->SetScript({{kProjectPath, {{{"hang", true}}}}});
  EXPECT_EQ(outcome(loadLoggerServiceAccount("proj", key(), true)),
            "failed to validate logger service account: http error when calling testIamPermissions for service "
            "account: Post \"" + server_->url(kProjectPath) +
                "\": no answer within 500ms (ZELVAN_HTTP_CONNECT_TIMEOUT and ZELVAN_HTTP_TIMEOUT set the limits "
                "in seconds)");
}

TEST_F(ServiceAccountLoopbackTest, HostSettingWithAPathSendsNothing) {
  const std::string evil = server_->address() + "/evil?x=";
  server_->SetScript({{"/evil?x=/v1/projects/proj:testIamPermissions", {has({"logging.logEntries.create"})}},
                      {kProjectPath, {has({"logging.logEntries.create"})}}});
  ScopedEnv crm(kResourceManagerHostVariable, evil.c_str());
  EXPECT_EQ(outcome(loadLoggerServiceAccount("proj", key(), true)),
            "failed to validate logger service account: invalid ZELVAN_RESOURCE_MANAGER_HOST: a path, query or "
            "fragment is not allowed; want host[:port]");
  EXPECT_TRUE(server_->Requests().empty());
}

// The token endpoint's answer is quoted in part; the assertion it echoes is hidden before
// the answer is cut, so that no piece of it survives next to the cut.
TEST_F(ServiceAccountLoopbackTest, TokenEndpointEchoingTheAssertionNearTheCut) {
  const std::string before(700, '.');
  server_->SetScript({{"/token", {{{"status", 400}, {"body", before}, {"echo", true}}}}});
  EXPECT_EQ(outcome(loadLoggerServiceAccount("proj", key(), true)),
            "failed to validate logger service account: http error when calling testIamPermissions for service "
            "account: Post \"" + server_->url(kProjectPath) + "\": oauth2: cannot fetch token: status 400\nResponse: " +
                before + "[redacted]");
  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_GT(before.size() + requests[0]["assertion"].get<std::string>().size(), 1024u);  // crosses the cut
}

TEST_F(ServiceAccountLoopbackTest, ServerEchoingTheTokenDoesNotGetItShown) {
  server_->SetScript({{kProjectPath, {{{"status", 400}, {"body", "bad credentials: "}, {"echo", true}}}}});
  EXPECT_EQ(outcome(loadLoggerServiceAccount("proj", key(), true)),
            "failed to validate logger service account: bad credentials: Bearer [redacted]");
}

}  // namespace
}  // namespace tmpl
