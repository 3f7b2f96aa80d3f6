// apply and delete with --concurrency, and the queries that apply asks at once, against the
// fake kubectl. The stream comes from one settings template so that each case sees exactly
// the documents it is about; kubectl echoes its input, which shows where each part's output
// lands in zelvanctl's standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Namespaces, service accounts and bindings among other objects; a comment-only document and
// a separator line with a comment, which kubectl both accepts.
const std::string kStream =
    "kind: Namespace\nname: ns1\n---\nkind: Thing\nname: a\n---\n# nothing here\n---\n"
    "kind: ServiceAccount\nname: sa\n---\nkind: Thing\nname: b\n--- # next\nkind: Thing\nname: c\n---\n"
    "kind: ClusterRoleBinding\nname: crb\n---\nkind: Thing\nname: d\n---\nkind: Thing\nname: e\n";
// The cut for three parts: the prefix, then the five other objects as 2 + 2 + 1. The assembly
// ends the stream with an empty line, which stays with the last document.
const std::string kPrefix =
    "kind: Namespace\nname: ns1\n---\nkind: ServiceAccount\nname: sa\n---\nkind: ClusterRoleBinding\nname: crb\n";
const std::string kPart1 = "kind: Thing\nname: a\n---\nkind: Thing\nname: b\n";
const std::string kPart2 = "kind: Thing\nname: c\n---\nkind: Thing\nname: d\n";
const std::string kPart3 = "kind: Thing\nname: e\n\n";

const char* const kGroups =
    "destinationrules.networking.istio.io gateways.networking.istio.io virtualservices.networking.istio.io "
    "certificates.cert-manager.io clusterissuers.cert-manager.io issuers.cert-manager.io "
    "zelvandatastores.zelvan.orvane.io zelvandeployments.zelvan.orvane.io zelvanenvironments.zelvan.orvane.io "
    "zelvanorganizations.zelvan.orvane.io zelvanroutes.zelvan.orvane.io zelvantelemetries.zelvan.orvane.io "
    "cassandradatareplications.zelvan.orvane.io\n";
const char* const kEmptyList = R"({"apiVersion":"v1","items":[],"kind":"List"})";

using command_test::Call;

class Concurrency : public command_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Release records are off: these tests pin the kubectl runs of the stream alone.
    write("config/values.yaml",
          "namespace: zelvan\nk8sCluster:\n  name: test-cluster\nenvs:\n  - name: test\nhistoryMax: 0\n");
    write("overrides.yaml", "k8sCluster:\n  name: test-cluster\n");
    write("templates/zelvan-virtualhosts.yaml", kStream);
  }

  // Tests put their own rules first; then a cluster that answers everything, and kubectl
  // apply and delete that print their input.
  void healthyCluster() {
    rules_.push_back({{"prefix", {"api-resources"}}, {"stdout", kGroups}});
    rules_.push_back({{"prefix", {"get", "ns"}}, {"stdout", "'Active'"}});
    rules_.push_back({{"prefix", {"get"}}, {"stdout", kEmptyList}});
    rules_.push_back({{"prefix", {"patch"}}});
    rules_.push_back({{"prefix", {"apply"}}, {"echoStdin", true}});
    rules_.push_back({{"prefix", {"delete"}}, {"echoStdin", true}});
  }

  binary_test::Outcome run(const std::vector<std::string>& args) { return runWithRules(args, rules_, calls_); }

  // The manifests piped into the calls whose arguments are args or start with them, in the
  // order made.
  std::vector<std::string> inputs(const std::string& args) const {
    std::vector<std::string> out;
    for (const auto& c : calls_)
      if (c.args == args || c.args.starts_with(args + " ")) out.push_back(c.input);
    return out;
  }

  json rules_ = json::array();
  std::vector<Call> calls_;
};

using Texts = std::vector<std::string>;

Texts sorted(Texts t) {
  std::sort(t.begin(), t.end());
  return t;
}

// The prefix goes first and alone, the other objects in contiguous parts; each part's output
// is echoed whole in stream order although the first part ends last. delete goes the other
// way round.
TEST_F(Concurrency, PrefixThenPartsEchoedInStreamOrder) {
  rules_.push_back({{"prefix", {"apply"}}, {"stdinContains", "name: a\n"}, {"sleepMs", 300}, {"echoStdin", true}});
  rules_.push_back({{"prefix", {"delete"}}, {"stdinContains", "name: a\n"}, {"sleepMs", 300}, {"echoStdin", true}});
  healthyCluster();
  const std::string echoed = kPart1 + kPart2 + "kind: Thing\nname: e\n\n";

  auto o = run({"apply", "--settings", "virtualhosts", "--concurrency", "3"});
  ASSERT_EQ(o.status, 0) << o.err;
  Texts applied = inputs("apply");
  ASSERT_EQ(applied.size(), 4u);
  EXPECT_EQ(applied[0], kPrefix);
  EXPECT_EQ(sorted({applied.begin() + 1, applied.end()}), sorted({kPart1, kPart2, kPart3}));
  EXPECT_TRUE(o.err.ends_with("\nInvoking \"kubectl apply\" with YAML config...\n\n" + kPrefix + echoed)) << o.err;

  o = run({"delete", "--settings", "virtualhosts", "--concurrency", "3"});
  ASSERT_EQ(o.status, 0) << o.err;
  Texts deleted = inputs("delete");
  ASSERT_EQ(deleted.size(), 4u);
  EXPECT_EQ(sorted({deleted.begin(), deleted.end() - 1}), sorted({kPart1, kPart2, kPart3}));
  EXPECT_EQ(deleted.back(), kPrefix);
  EXPECT_TRUE(o.err.ends_with("\nInvoking \"kubectl delete\" with YAML config...\n\n" + echoed + kPrefix)) << o.err;
}

// More parts than objects: one object per part. Concurrency 1 is the single run of the
// whole stream, empty documents and all.
TEST_F(Concurrency, PartCounts) {
  healthyCluster();
  auto o = run({"apply", "--settings", "virtualhosts", "--concurrency", "9"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(inputs("apply").size(), 1u + 5u);
  o = run({"apply", "--settings", "virtualhosts", "--concurrency", "1"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(inputs("apply"), Texts{kStream + "\n"});
}

// Every part runs and is echoed; the first failing part in stream order gives the error of a
// single run and is named. A failed prefix leaves the body alone.
TEST_F(Concurrency, FailingPart) {
  rules_.push_back({{"prefix", {"apply"}}, {"stdinContains", "name: c\n"}, {"stderr", "error: c refused\n"}, {"exit", 1}});
  rules_.push_back({{"prefix", {"apply"}}, {"stdinContains", "name: e\n"}, {"stderr", "error: e refused\n"}, {"exit", 1}});
  rules_.push_back({{"prefix", {"delete"}}, {"stdinContains", "name: sa\n"}, {"stderr", "error: sa refused\n"}, {"exit", 1}});
  healthyCluster();

  auto o = run({"apply", "--settings", "virtualhosts", "--concurrency", "3", "--dry-run=server"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(inputs("apply --dry-run=server").size(), 4u);
  EXPECT_TRUE(o.err.ends_with(kPrefix + kPart1 + "error: c refused\nerror: e refused\n"
                              "Error: unable to exec kubectl: error applying k8s config via kubectl: exit status 1 "
                              "(part 3 of 4)\n"))
      << o.err;

  const json failingPrefix = {{"prefix", {"apply"}}, {"stdinContains", "name: ns1\n"}, {"exit", 1}};
  rules_.insert(rules_.begin(), failingPrefix);
  o = run({"apply", "--settings", "virtualhosts", "--concurrency", "3"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(inputs("apply"), Texts{kPrefix});
  EXPECT_TRUE(o.err.ends_with("exit status 1 (part 1 of 4)\n")) << o.err;

  o = run({"delete", "--settings", "virtualhosts", "--concurrency", "3"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(inputs("delete").size(), 4u);
  EXPECT_TRUE(o.err.ends_with("error: sa refused\nError: unable to exec kubectl: error applying k8s config via "
                              "kubectl: exit status 1 (part 4 of 4)\n"))
      << o.err;
}

// --print-yaml prints the whole stream once; a dry run reaches every run.
TEST_F(Concurrency, PrintYamlOnceAndDryRunEverywhere) {
  healthyCluster();
  auto o = run({"apply", "--settings", "virtualhosts", "--concurrency", "2", "--print-yaml", "--dry-run=client"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kStream + "\n\n");
  EXPECT_EQ(inputs("apply --dry-run=client --validate=false -f -").size(), 3u);
  EXPECT_EQ(inputs("apply").size(), 3u);
}

TEST_F(Concurrency, InvalidCountIsAFlagError) {
  healthyCluster();
  for (const char* n : {"0", "-2", "x", "", "1.5", "1001"}) {
    for (const char* command : {"apply", "delete", "init"}) {
      auto o = run({command, "--settings", "virtualhosts", "--concurrency", n});
      EXPECT_EQ(o.status, 1) << command << " " << n;
      EXPECT_TRUE(o.err.ends_with(std::string("Error: invalid argument \"") + n +
                                  "\" for \"--concurrency\" flag: must be a whole number from 1 to 1000\n"))
          << o.err;
      EXPECT_TRUE(inputs("apply").empty() && inputs("delete").empty()) << command << " " << n;
    }
  }
}

// apply asks its prerequisite queries at once, and the namespace check with the clean-up's
// listings. The answers are still read in the old order: the first failure in that order
// decides, and what kubectl said in queries whose answer is no longer needed never shows.
TEST_F(Concurrency, QueriesAskedAtOnceReportInOrder) {
  struct Case {
    const char* name;
    json rules;
    std::string err;  // all of standard error
  };
  const Case cases[] = {
      {"istio and operators fail: istio's words only",
       json::array({{{"prefix", {"api-resources", "--api-group=networking.istio.io"}},
                     {"stderr", "istio unreachable\n"},
                     {"exit", 1}},
                    {{"prefix", {"api-resources", "--api-group=zelvan.orvane.io"}},
                     {"stderr", "operators unreachable\n"},
                     {"exit", 1}}}),
       "istio unreachable\nError: unable to ask the cluster whether Istio is installed: exit status 1\n"},
      {"warnings of every prerequisite in order",
       json::array({{{"prefix", {"api-resources", "--api-group=zelvan.orvane.io"}},
                     {"stdout", kGroups},
                     {"stderr", "W3\n"}},
                    {{"prefix", {"api-resources", "--api-group=cert-manager.io"}},
                     {"stdout", kGroups},
                     {"stderr", "W2\n"},
                     {"sleepMs", 200}},
                    {{"prefix", {"api-resources", "--api-group=networking.istio.io"}},
                     {"stdout", kGroups},
                     {"stderr", "W1\n"},
                     {"sleepMs", 400}},
                    {{"prefix", {"get", "ns"}}, {"stdout", "Error from server (NotFound): nope"}, {"exit", 1}}}),
       "W1\nW2\nW3\nParsing file: config/values.yaml\nParsing file: overrides.yaml\n"
       "Error: namespace not ready: unable to validate namespace readiness: exit status 1: Error from server "
       "(NotFound): nope\n"},
      {"a listing's words are dropped when the namespace check fails",
       json::array({{{"prefix", {"get", "ns"}}, {"stdout", "Terminating"}},
                    {{"prefix", {"get", "gateway"}}, {"stdout", kEmptyList}, {"stderr", "gateway warning\n"}}}),
       "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n"
       "Error: namespace not ready: namespace status is Terminating\n"},
      {"listings' words come at the clean-up, after the gateway listing's",
       json::array({{{"prefix", {"get", "virtualservice"}},
                     {"stdout", kEmptyList},
                     {"stderr", "vs warning\n"}},
                    {{"prefix", {"get", "gateway"}},
                     {"stdout", kEmptyList},
                     {"stderr", "gateway warning\n"},
                     {"sleepMs", 300}}}),
       "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n"
       "cleansing older ZD's (v1alpha1) istio resources...\ngateway warning\nvs warning\n"
       "patching logger to enable upgrade...\n\nInvoking \"kubectl apply\" with YAML config...\n\n" +
           kStream + "\n"},
  };
  for (const auto& c : cases) {
    rules_ = c.rules;
    healthyCluster();
    auto o = run({"apply", "--settings", "virtualhosts"});
    EXPECT_EQ(o.err, c.err) << c.name;
  }
}

}  // namespace
