// Standard output that cannot be written: each command, run with its standard output on a full
// device, ends with one error line that says so and a failing status, instead of losing its
// output without a word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace {

using nlohmann::json;

const char* const kFull = "/dev/full";

// How many lines of text start with "Error:".
int errorLines(const std::string& text) {
  int n = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, 6, "Error:") == 0) ++n;
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return n;
}

class Output : public command_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    write("config/values.yaml", "namespace: zelvan\nk8sCluster:\n  name: test-cluster\nenvs:\n  - name: test\n");
    write("overrides.yaml", "");
    write("templates/zelvan-organization.yaml", "kind: Org\nns: {{ .Namespace }}\n");
    write("plugins/zelvan-operators/zelvan-operators-init.yaml", "kind: OpInit\n");
    write("plugins/zelvan-operators/zelvan-operators.yaml", "kind: Operator\n");
    // A cluster with everything installed, whose kubectl diff finds a difference.
    const std::string groups =
        "destinationrules.networking.istio.io gateways.networking.istio.io virtualservices.networking.istio.io "
        "certificates.cert-manager.io clusterissuers.cert-manager.io issuers.cert-manager.io "
        "zelvandatastores.zelvan.orvane.io zelvandeployments.zelvan.orvane.io zelvanenvironments.zelvan.orvane.io "
        "zelvanorganizations.zelvan.orvane.io zelvanroutes.zelvan.orvane.io zelvantelemetries.zelvan.orvane.io "
        "cassandradatareplications.zelvan.orvane.io\n";
    json rules = json::array({
        {{"prefix", {"api-resources"}}, {"stdout", groups}},
        {{"prefix", {"get", "ns"}}, {"stdout", "'Active'"}},
        {{"prefix", {"get", "DaemonSets"}}, {"stdout", ""}},
        {{"prefix", {"get"}}, {"stdout", R"({"apiVersion":"v1","items":[],"kind":"List"})"}},
        {{"prefix", {"diff"}}, {"stdout", "-  a: \"1\"\n+  a: \"2\"\n"}, {"exit", 1}},
        {{"prefix", json::array()}, {"stdout", ""}},
    });
    write("script.json", rules.dump());
  }

  binary_test::Outcome run(const std::vector<std::string>& args, const std::string& stdoutFile) {
    return binary_test::Run(args, {.workdir = dir_, .env = fakeKubectlEnv(), .stdoutFile = stdoutFile});
  }
};

TEST_F(Output, FullStandardOutputIsAnError) {
  const std::string full = "Error: unable to write standard output: no space left on device\n";
  struct Case {
    std::vector<std::string> args;
    int status;         // with the output written
    int failedStatus;   // with standard output full
    std::string error;  // the one error line then
  };
  const Case cases[] = {
      {{"version"}, 0, 1, full},
      {{"--help"}, 0, 1, full},
      {{"help", "template"}, 0, 1, full},
      {{"diff", "--help"}, 0, 2, full},
      // template checks its own output and says what it was writing.
      {{"template", "--cluster-name", "lab"}, 0, 1, "Error: unable to write the manifests to standard output\n"},
      // diff's differences are its output: 1 says there are some, 2 that they were lost.
      {{"diff", "--org"}, 1, 2, full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto written = run(c.args, "/dev/null");
    EXPECT_EQ(written.status, c.status) << written.err;
    EXPECT_EQ(errorLines(written.err), 0) << written.err;

    auto o = run(c.args, kFull);
    EXPECT_EQ(o.status, c.failedStatus) << o.err;
    EXPECT_TRUE(o.err.ends_with(c.error)) << o.err;
    EXPECT_EQ(errorLines(o.err), 1) << o.err;
  }
}

// What --print-yaml shows is written before apply changes anything: when standard output
// cannot take it, the older release's gateway is still there and nothing is applied.
TEST_F(Output, PrintYamlFailsBeforeTheCleanUp) {
  json rules = json::parse(binary_test::ReadFile(path("script.json")));
  json ownedGateway = {
      {"prefix", {"get", "gateway"}},
      {"stdout", R"({"apiVersion":"v1","kind":"List","items":[{"metadata":{"name":"gw-old","ownerReferences":)"
                 R"([{"apiVersion":"zelvan.orvane.io/v1alpha1","kind":"ZelvanDeployment","name":"x"}]}}]})"}};
  rules.insert(rules.begin(), ownedGateway);
  write("script.json", rules.dump());
  std::filesystem::remove(path("kubectl.log"));
  auto o = run({"apply", "--org", "--print-yaml"}, kFull);
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.ends_with("Error: unable to exec kubectl: unable to print yaml config\n")) << o.err;
  const std::string log = binary_test::ReadFile(path("kubectl.log"));
  EXPECT_EQ(log.find("\"delete\""), std::string::npos) << log;
  EXPECT_EQ(log.find("\"apply\""), std::string::npos) << log;
}

}  // namespace
