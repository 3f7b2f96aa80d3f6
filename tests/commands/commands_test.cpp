// The commands end to end: zelvanctl runs in a scratch directory holding a defaults file, an
// overrides file and two small template directories, with the fake kubectl first on PATH.
// Each test checks the kubectl invocations in order (arguments and the manifest piped in),
// standard output, standard error and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using command_test::Call;

const char* const kIstio =
    "destinationrules.networking.istio.io\ngateways.networking.istio.io\nvirtualservices.networking.istio.io\n";
const char* const kCertManager = "certificates.cert-manager.io\nclusterissuers.cert-manager.io\nissuers.cert-manager.io\n";
const char* const kOperators =
    "zelvandatastores.zelvan.orvane.io\nzelvandeployments.zelvan.orvane.io\nzelvanenvironments.zelvan.orvane.io\n"
    "zelvanorganizations.zelvan.orvane.io\nzelvanroutes.zelvan.orvane.io\nzelvantelemetries.zelvan.orvane.io\n"
    "cassandradatareplications.zelvan.orvane.io\n";
const char* const kEmptyList = R"({"apiVersion":"v1","items":[],"kind":"List"})";

const std::string kApiIstio = "api-resources --api-group=networking.istio.io -o=name";
const std::string kApiCertManager = "api-resources --api-group=cert-manager.io -o=name";
const std::string kApiOperators = "api-resources --api-group=zelvan.orvane.io -o=name";
const std::string kGetNs = "get ns zelvan -o jsonpath='{.status.phase}'";
const std::string kGetGateways = "get gateway -n zelvan -o json";
const std::string kGetVirtualServices = "get virtualservice -n zelvan -o json";
const std::string kGetCertManager = "get deployments -n cert-manager -o json";
const std::string kWait =
    "wait --for=condition=available --timeout=300s -n=cert-manager deployment/cert-manager "
    "deployment/cert-manager-webhook";
const std::string kPatch =
    "patch DaemonSets zelvan-logger-zelvan-telemetry --allow-missing-template-keys=true --type=json "
    "-p=[{\"op\": \"remove\", \"path\": \"/spec/selector/matchLabels/revision\"}] -n zelvan";
const std::string kGetLogger =
    "get DaemonSets zelvan-logger-zelvan-telemetry --ignore-not-found "
    "-o=jsonpath={.spec.selector.matchLabels.revision} -n zelvan";
const std::string kDiff = "diff -f -";
const std::string kDeleteJob = "delete Jobs zelvan-resources-install --ignore-not-found -n zelvan-system";
const std::string kServerDryRun = " --dry-run=server";
const char* const kOwnedGateway =
    R"({"apiVersion":"v1","kind":"List","items":[)"
    R"({"metadata":{"name":"gw-old","ownerReferences":[{"apiVersion":"zelvan.orvane.io/v1alpha1","kind":"ZelvanDeployment","name":"x"}]}}]})";

// Streams as the assembly joins the fixture's templates.
const std::string kComponents =
    "kind: Datastore\n\n---\nkind: Env\nname: test\nkind: Env\nname: prod\n\n---\nkind: Org\nns: zelvan\n\n---\n"
    "kind: Settings\n\n";
const std::string kPreInit = "kind: VornInit\n\n---\nkind: OpInit\n\n";
const std::string kFinalInit = "kind: Operator\n\n";

using Calls = std::vector<std::string>;

// Each run of consecutive read-only calls sorted, so that calls made one after another keep
// their order and queries made at once compare as a set.
Calls grouped(Calls calls) {
  auto readOnly = [](const std::string& c) { return c.starts_with("api-resources") || c.starts_with("get "); };
  for (auto it = calls.begin(); it != calls.end();) {
    if (!readOnly(*it)) {
      ++it;
      continue;
    }
    auto end = std::find_if_not(it, calls.end(), readOnly);
    std::sort(it, end);
    it = end;
  }
  return calls;
}

class Commands : public command_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Release records are off: these tests are about the specified runs; tests/records covers
    // the records written after them.
    write("config/values.yaml",
          "namespace: zelvan\nk8sCluster:\n  name: test-cluster\nenvs:\n  - name: test\n  - name: prod\n"
          "historyMax: 0\n");
    write("overrides.yaml", "k8sCluster:\n  name: test-cluster\n");
    write("templates/zelvan-runtime-init.yaml", "kind: VornInit\n");
    write("templates/zelvan-organization.yaml", "kind: Org\nns: {{ .Namespace }}\n");
    write("templates/zelvan-environments.yaml", "{{ range .Environments }}kind: Env\nname: {{ .Name }}\n{{ end }}");
    write("templates/zelvan-datastore.yaml", "kind: Datastore\n");
    write("templates/zelvan-virtualhosts.yaml", "kind: Settings\n");
    write("plugins/zelvan-operators/zelvan-operators-init.yaml", "kind: OpInit\n");
    write("plugins/zelvan-operators/zelvan-operators.yaml", "kind: Operator\n");
    rules_ = json::array();
  }

  void rule(json args, const std::string& out, int exit = 0, int times = 0, const std::string& err = "") {
    json r = {{"prefix", std::move(args)}, {"stdout", out}, {"stderr", err}, {"exit", exit}};
    if (times) r["times"] = times;
    rules_.push_back(r);
  }

  // Everything a healthy cluster answers; tests put their own rules first.
  void healthyCluster(bool operators = true) {
    rule({"api-resources", "--api-group=networking.istio.io"}, kIstio);
    rule({"api-resources", "--api-group=cert-manager.io"}, kCertManager);
    rule({"api-resources", "--api-group=zelvan.orvane.io"}, operators ? kOperators : "");
    rule({"get", "ns"}, "'Active'");
    rule({"get", "gateway"}, kEmptyList);
    rule({"get", "virtualservice"}, kEmptyList);
    rule({"get", "deployments", "-n", "cert-manager"},
         R"({"apiVersion":"v1","kind":"List","items":[{"metadata":{"name":"cert-manager"}},)"
         R"({"metadata":{"name":"cert-manager-webhook"}}]})");
    rule({"get", "pods"}, kEmptyList);
    rule({"get", "DaemonSets"}, "");
    rule({"diff"}, "");
    rule({"patch"}, "");
    rule({"wait"}, "condition met\n");
    rule({"delete"}, "deleted\n");
    rule({"apply"}, "applied\n");
    rule({"config", "current-context"}, "ctx\n");
  }

  // input is what zelvanctl finds on its standard input.
  binary_test::Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    return runWithRules(args, rules_, calls_, input);
  }

  // The calls in order, except that queries asked at once reach the fake in any order: see
  // grouped().
  std::vector<std::string> argsOnly() const {
    std::vector<std::string> out;
    for (auto& c : calls_) out.push_back(c.args);
    return grouped(out);
  }
  std::string stdinOf(const std::string& args) const {
    for (auto& c : calls_)
      if (c.args == args) return c.input;
    return "<no such call>";
  }

  json rules_;
  std::vector<Call> calls_;
};


TEST_F(Commands, ApplyCleansPatchesAndApplies) {
  healthyCluster();
  auto o = run({"apply"});
  EXPECT_EQ(o.status, 0) << o.err;
  // Nothing is owned by older operators, so nothing is deleted; the logger is still patched.
  EXPECT_EQ(argsOnly(), grouped(Calls{kApiIstio, kApiCertManager, kApiOperators, kGetNs, kGetGateways, kGetVirtualServices,
                               kPatch, "apply -f -"}));
  EXPECT_EQ(stdinOf("apply -f -"), kComponents);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n"
            "cleansing older ZD's (v1alpha1) istio resources...\npatching logger to enable upgrade...\n"
            "\nInvoking \"kubectl apply\" with YAML config...\n\napplied\n");
}

TEST_F(Commands, ApplyDeletesWhatOlderOperatorsOwn) {
  const char* owned =
      R"({"apiVersion":"v1","kind":"List","items":[)"
      R"({"metadata":{"name":"gw-old","ownerReferences":[{"apiVersion":"zelvan.orvane.io/v1alpha1","kind":"ZelvanDeployment","name":"x"}]}},)"
      R"({"metadata":{"name":"gw-new","ownerReferences":[{"apiVersion":"zelvan.orvane.io/v1","kind":"ZelvanDeployment","name":"y"}]}}]})";
  rule({"get", "gateway"}, owned);
  rule({"delete", "gateway"}, "", 1, 0, "forbidden\n");
  healthyCluster();
  auto o = run({"apply", "--dry-run=server"});
  EXPECT_EQ(o.status, 1);
  // Both listings are asked before anything is deleted.
  EXPECT_EQ(argsOnly(), grouped(Calls{kApiIstio, kApiCertManager, kApiOperators, kGetNs, kGetGateways,
                                      kGetVirtualServices,
                                      "delete gateway gw-old --ignore-not-found -n zelvan --dry-run=server"}));
  EXPECT_TRUE(o.err.ends_with("Error: unable to delete gateway zelvan.gw-old: exit status 1\n")) << o.err;
}

TEST_F(Commands, ApplyPrerequisitesComeBeforeAnyFile) {
  fs::remove(fs::path(dir_) / "overrides.yaml");
  fs::remove(fs::path(dir_) / "config/values.yaml");
  healthyCluster(/*operators=*/false);
  auto o = run({"apply", "--dry-run=client"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(argsOnly(), grouped(Calls{kApiIstio, kApiCertManager, kApiOperators}));
  EXPECT_EQ(o.err, "Error: please run `zelvanctl init` to install zelvan operators\n");
  EXPECT_EQ(o.out, "");
}

// The configuration is read while the prerequisites are still being asked; its lines must still
// follow what the prerequisite queries printed, and vanish when a prerequisite fails.
TEST_F(Commands, ApplyConfigurationLinesFollowThePrerequisites) {
  write("overrides.yaml", "k8sCluster:\n  name: test-cluster\nbogus: 1\n");
  const std::string kParsed =
      "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n"
      "warning: overrides.yaml: line 3: unknown key \"bogus\" is ignored\n";
  struct Case {
    bool operators;
    std::string errStart;
  };
  const Case cases[] = {
      {true, "istio warns\ncert-manager warns\noperators warn\n" + kParsed + "cleansing older"},
      {false, "istio warns\ncert-manager warns\noperators warn\nError: please run `zelvanctl init`"},
  };
  for (const Case& c : cases) {
    rules_ = json::array();
    rule({"api-resources", "--api-group=networking.istio.io"}, kIstio, 0, 0, "istio warns\n");
    rule({"api-resources", "--api-group=cert-manager.io"}, kCertManager, 0, 0, "cert-manager warns\n");
    rule({"api-resources", "--api-group=zelvan.orvane.io"}, c.operators ? kOperators : "", 0, 0, "operators warn\n");
    healthyCluster(c.operators);
    auto o = run({"apply"});
    EXPECT_EQ(o.status, c.operators ? 0 : 1) << o.err;
    EXPECT_TRUE(o.err.starts_with(c.errStart)) << o.err;
  }
}

TEST_F(Commands, ApplyUnderClientDryRunSkipsCleanUp) {
  healthyCluster();
  for (const char* mode : {"client", "true"}) {
    auto o = run({"apply", "--org", std::string("--dry-run=") + mode, "--print-yaml"});
    std::string apply = std::string("apply --dry-run=") + mode + " --validate=false -f -";
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(argsOnly(), grouped(Calls{kApiIstio, kApiCertManager, kApiOperators, kGetNs, apply}));
    EXPECT_EQ(stdinOf(apply), "kind: Org\nns: zelvan\n\n");
    EXPECT_EQ(o.out, "kind: Org\nns: zelvan\n\n\n");
  }
}

TEST_F(Commands, ApplyEnvironmentSelection) {
  healthyCluster();
  // The settings path ignores --env.
  auto o = run({"apply", "--settings", "virtualhosts", "--env", "unknown"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(stdinOf("apply -f -"), "kind: Settings\n\n");
  o = run({"apply", "--env", "prod", "--datastore"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(stdinOf("apply -f -"), "kind: Datastore\n\n---\nkind: Env\nname: prod\n\n");
}

// A selection, a settings name or a dry-run mode that cannot work fails before the clean-up
// and the logger patch change the cluster.
TEST_F(Commands, ApplyChecksEverythingBeforeTheCleanUp) {
  rule({"get", "gateway"}, kOwnedGateway);
  healthyCluster();
  const Calls queries{kApiIstio, kApiCertManager, kApiOperators, kGetNs};
  struct Case {
    std::vector<std::string> args;
    Calls calls;
    std::string error;
  };
  const Case cases[] = {
      {{"apply", "--env", "Staging"},
       queries,
       "Error: Staging env is not part of the setup (environments in the configuration: test, prod)\n"},
      {{"apply", "--settings", "nosuch"}, queries, "Error: --settings nosuch matches no template\n"},
      {{"apply", "--settings", "nosuch", "--dry-run=client"}, queries, "Error: --settings nosuch matches no template\n"},
      {{"apply", "--dry-run=clinet"},
       {kApiIstio, kApiCertManager, kApiOperators},
       "Error: Invalid dry-run value (clinet). Must be \"none\", \"server\", or \"client\".\n"},
  };
  for (const auto& c : cases) {
    auto o = run(c.args);
    EXPECT_EQ(o.status, 1) << c.args.back();
    // The clean-up's listings start beside the namespace check; a failed check stops them,
    // whether or not they reached the cluster.
    Calls calls = argsOnly();
    std::erase(calls, kGetGateways);
    std::erase(calls, kGetVirtualServices);
    EXPECT_EQ(calls, grouped(c.calls)) << c.args.back();
    EXPECT_TRUE(o.err.ends_with(c.error)) << o.err;
    EXPECT_EQ(o.err.find("cleansing"), std::string::npos) << o.err;
  }
}

// A server-side dry run changes nothing: the clean-up and the logger patch only ask the API
// server whether they would succeed.
TEST_F(Commands, ApplyUnderServerDryRunChangesNothing) {
  rule({"get", "gateway"}, kOwnedGateway);
  healthyCluster();
  auto o = run({"apply", "--org", "--dry-run=server"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(argsOnly(), grouped(Calls{kApiIstio, kApiCertManager, kApiOperators, kGetNs, kGetGateways,
                                      kGetVirtualServices,
                                      "delete gateway gw-old --ignore-not-found -n zelvan" + kServerDryRun,
                                      kPatch + kServerDryRun,
                               "apply --dry-run=server --validate=false -f -"}));
}

// Flags that the assembly leaves out are named on standard error before anything happens;
// a selection that fails anyway gets its error alone.
TEST_F(Commands, SelectionWarnings) {
  healthyCluster();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {{"apply", "--org", "--env", "test"},
       0,
       "Warning: --env test selects environment components in place of the organisation's, so --org is not "
       "applied\n"},
      {{"apply", "--org", "--all-envs", "--dry-run=client"},
       0,
       "Warning: --all-envs selects environment components in place of the organisation's, so --org is not "
       "applied\n"},
      {{"apply", "--settings", "virtualhosts", "--env", "unknown", "--datastore"},
       0,
       "Warning: --settings virtualhosts replaces the component selection, so --env unknown and --datastore are not "
       "applied\n"},
      {{"delete", "--settings", "virtualhosts", "--org"},
       0,
       "Warning: --settings virtualhosts replaces the component selection, so --org is not deleted\n"},
      {{"delete", "--all", "--settings", "virtualhosts", "--org", "--env", "prod"},
       0,
       "Warning: --env prod selects environment components in place of the organisation's, so --org is not "
       "deleted\n"},
      {{"apply", "--org", "--env", "unknown"}, 1, ""},
      {{"apply", "--org", "--datastore"}, 0, ""},
      {{"delete", "--all", "--settings", "virtualhosts"}, 0, ""},
  };
  for (const auto& c : cases) {
    auto o = run(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    std::size_t at = o.err.find("Warning: ");
    if (c.warning.empty()) {
      EXPECT_EQ(at, std::string::npos) << o.err;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << o.err;
    EXPECT_EQ(o.err.substr(at, c.warning.size()), c.warning);
    // Before the first change: the clean-up's progress line or the first deletion's echo.
    EXPECT_LT(at, std::min(o.err.find("cleansing"), o.err.find("\ndeleted\n"))) << o.err;
  }
}

TEST_F(Commands, DeleteUnknownSettingsFailsBeforeKubectl) {
  healthyCluster();
  auto o = run({"delete", "--settings", "nosuch"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(argsOnly(), Calls{});
  EXPECT_TRUE(o.err.ends_with("Error: --settings nosuch matches no template\n")) << o.err;
}

// kubectl never reads what an operator types: only the manifest runs have an input.
TEST_F(Commands, KubectlNeverReadsTheTerminal) {
  rule({"get", "gateway"}, kOwnedGateway);
  healthyCluster();
  for (const char* command : {"apply", "init", "delete"}) {
    auto o = run({command}, "admin\nsecret\n");
    EXPECT_EQ(o.status, 0) << o.err;
    ASSERT_FALSE(calls_.empty());
    for (const auto& c : calls_) {
      if (!c.args.ends_with("-f -")) {
        EXPECT_EQ(c.input, "") << c.args;
      }
    }
  }
}

// What kubectl says about a failed prerequisite query comes before the error line, which
// names the question that could not be answered.
TEST_F(Commands, FailedPrerequisiteQueryShowsKubectlsReason) {
  rule({"api-resources"}, "", 1, 0, "The connection to the server localhost:8080 was refused\n");
  healthyCluster();
  for (const char* command : {"apply", "init"}) {
    auto o = run({command});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.ends_with("The connection to the server localhost:8080 was refused\n"
                                "Error: unable to ask the cluster whether Istio is installed: exit status 1\n"))
        << o.err;
  }
}

// A client dry run is excused for kinds the cluster does not know, never for a crash.
TEST_F(Commands, ClientDryRunExcusesOnlyUnknownKinds) {
  const std::string unknownKind = "error: resource mapping not found: no matches for kind \"ZelvanRoute\"\n";
  struct Case {
    json apply;
    int status;
  };
  const Case cases[] = {
      {{{"prefix", {"apply"}}, {"stderr", unknownKind}, {"exit", 1}}, 0},
      {{{"prefix", {"apply"}}, {"stderr", unknownKind + "error: forbidden\n"}, {"exit", 1}}, 1},
      {{{"prefix", {"apply"}}, {"stderr", unknownKind}, {"signal", 11}}, 1},
  };
  for (const auto& c : cases) {
    rules_ = json::array({c.apply});
    healthyCluster();
    auto o = run({"apply", "--org", "--dry-run=client"});
    EXPECT_EQ(o.status, c.status) << o.err;
  }
}

TEST_F(Commands, InitAppliesBothStagesAroundTheWait) {
  rule({"wait"}, "", 1, 2, "timed out\n");  // the first two attempts fail
  healthyCluster();
  auto o = run({"init", "--print-yaml"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(argsOnly(), grouped(Calls{kApiIstio, kApiCertManager, "apply -f -", kGetCertManager, kWait, kWait, kWait,
                               kDeleteJob, "apply --validate=false -f -"}));
  // One stream per stage; the pre-init stream keeps a separator between its two halves.
  EXPECT_EQ(calls_[2].input, kPreInit);
  EXPECT_EQ(calls_[8].input, kFinalInit);
  EXPECT_EQ(o.out, kPreInit + "\n" + kFinalInit + "\n");
  EXPECT_EQ(o.err,
            "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n"
            "\nInvoking \"kubectl apply\" with pre-init YAML config...\n\napplied\n"
            "\nWaiting for cert manager's pods to be running before proceeding (usually its webhook takes ~3 mins to "
            "come up completely)...\nPlease re-run *init* again if this times out....(Also, check the health of cert "
            "manager components before the re-run)...\n\ntimed out\ncert-manager not available yet: attempt 2 of 5\n"
            "timed out\ncert-manager not available yet: attempt 3 of 5\ncondition met\ndeleted\n"
            "\nAll init jobs are complete, proceeding...\n\n"
            "\nInvoking \"kubectl apply\" with final init YAML config...\n\napplied\n");
}

TEST_F(Commands, InitGivesUpAfterFiveWaits) {
  rule({"wait"}, "", 1, 0, "timed out\n");
  rule({"get", "deployments", "-n", "cert-manager"},
       R"({"items":[{"metadata":{"name":"cert-manager"}},{"metadata":{"name":"cert-manager-webhook"}}]})", 0, 1);
  rule({"get", "deployments", "-n", "cert-manager"},
       R"({"items":[{"metadata":{"name":"cert-manager"},"status":{"conditions":[{"type":"Available","status":"True"}]}},)"
       R"({"metadata":{"name":"cert-manager-webhook"},"status":{"conditions":[{"type":"Available","status":"False"}]}}]})");
  healthyCluster();
  auto o = run({"init", "--dry-run=server"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(argsOnly(),
            grouped(Calls{kApiIstio, kApiCertManager, "apply --dry-run=server --validate=false -f -", kGetCertManager,
                          kWait, kWait, kWait, kWait, kWait, kGetCertManager}));
  EXPECT_TRUE(o.err.ends_with("timed out\ncert-manager not available yet: attempt 5 of 5\ntimed out\n"
                              "cert-manager deployments not available: cert-manager-webhook\n"
                              "  see: kubectl -n cert-manager describe deployment cert-manager-webhook\n"
                              "Error: error waiting for init: error applying k8s config via kubectl: exit status 1\n"))
      << o.err;
}

// --timeout bounds the whole wait for cert-manager: each kubectl wait gets what is left of it,
// at most 300 s, and there are as many attempts as 300 s periods begun.
TEST_F(Commands, InitTimeoutBoundsTheWholeWait) {
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> waits;  // the --timeout of each kubectl wait, in order
  };
  const Case cases[] = {
      {{}, {"300s", "300s", "300s", "300s", "300s"}},
      {{"--timeout", "25m"}, {"300s", "300s", "300s", "300s", "300s"}},
      {{"--timeout", "7m30s"}, {"300s", "300s"}},
      {{"--timeout=90s"}, {"90s"}},
      {{"--timeout", "1500ms"}, {"2s"}},
      {{"--timeout", "0"}, {"0s"}},  // kubectl checks once without waiting
  };
  for (const auto& c : cases) {
    rules_ = json::array();
    rule({"wait"}, "", 1, 0, "timed out\n");
    healthyCluster();
    std::vector<std::string> args = {"init", "--dry-run=server"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto o = run(args);
    EXPECT_EQ(o.status, 1) << o.err;
    Calls waits;
    for (const auto& w : c.waits)
      waits.push_back("wait --for=condition=available --timeout=" + w +
                      " -n=cert-manager deployment/cert-manager deployment/cert-manager-webhook");
    Calls expected{kApiIstio, kApiCertManager, "apply --dry-run=server --validate=false -f -", kGetCertManager};
    expected.insert(expected.end(), waits.begin(), waits.end());
    expected.push_back(kGetCertManager);
    EXPECT_EQ(argsOnly(), grouped(expected)) << testing::PrintToString(c.flags);
    const std::string n = std::to_string(c.waits.size());
    const std::string last = "cert-manager not available yet: attempt " + n + " of " + n + "\n";
    if (c.waits.size() > 1) EXPECT_NE(o.err.find(last), std::string::npos) << o.err;
    else EXPECT_EQ(o.err.find("attempt"), std::string::npos) << o.err;
  }
}

// The time each kubectl wait took counts: a second attempt gets only what the first left.
TEST_F(Commands, InitTimeoutCountsTheTimeWaited) {
  rules_ = json::array({{{"prefix", {"wait"}}, {"stderr", "timed out\n"}, {"exit", 1}, {"sleep", 3}}});
  healthyCluster();
  auto o = run({"init", "--dry-run=server", "--timeout", "301s"});
  EXPECT_EQ(o.status, 1) << o.err;
  std::vector<std::string> waits;
  for (const auto& c : calls_)
    if (c.args.starts_with("wait ")) waits.push_back(c.args);
  ASSERT_EQ(waits.size(), 2u) << o.err;
  EXPECT_NE(waits[0].find(" --timeout=300s "), std::string::npos) << waits[0];
  // 301 s less the 3 s the first wait slept, rounded up: 298 s, or less on a slow machine.
  auto at = waits[1].find("--timeout=");
  ASSERT_NE(at, std::string::npos);
  int seconds = std::stoi(waits[1].substr(at + std::string("--timeout=").size()));
  EXPECT_LE(seconds, 298);
  EXPECT_GE(seconds, 280);
}

// A --timeout that is no Go duration, or a negative one, stops init before any kubectl run.
TEST_F(Commands, InitRefusesABadTimeout) {
  const std::pair<const char*, const char*> cases[] = {
      {"5min", "Error: invalid argument \"5min\" for \"--timeout\" flag: time: unknown unit \"min\" in duration \"5min\"\n"},
      {"10", "Error: invalid argument \"10\" for \"--timeout\" flag: time: missing unit in duration \"10\"\n"},
      {"-1m", "Error: invalid argument \"-1m\" for \"--timeout\" flag: negative duration\n"},
  };
  for (const auto& [text, message] : cases) {
    healthyCluster();
    auto o = run({"init", "--timeout", text});
    EXPECT_EQ(o.status, 1) << text;
    EXPECT_EQ(o.err, message);
    EXPECT_TRUE(calls_.empty()) << text;
  }
}

TEST_F(Commands, InitWithoutCertManagerDeploymentsFailsAtOnce) {
  rule({"get", "deployments", "-n", "cert-manager"}, kEmptyList);
  healthyCluster();
  auto o = run({"init"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(argsOnly(), grouped(Calls{kApiIstio, kApiCertManager, "apply -f -", kGetCertManager}));
  EXPECT_TRUE(o.err.ends_with("applied\nError: error waiting for init: no deployments in the cert-manager namespace\n"))
      << o.err;
}

TEST_F(Commands, InitUnderServerDryRunOnlyChecksTheJobDeletion) {
  healthyCluster();
  auto o = run({"init", "--dry-run=server"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(argsOnly(), grouped(Calls{kApiIstio, kApiCertManager, "apply --dry-run=server --validate=false -f -",
                               kGetCertManager, kWait, kDeleteJob + kServerDryRun,
                               "apply --validate=false --dry-run=server --validate=false -f -"}));
}

TEST_F(Commands, InitUnderClientDryRunOnlyApplies) {
  healthyCluster(/*operators=*/false);
  auto o = run({"init", "--dry-run=client"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(argsOnly(), grouped(Calls{"apply --dry-run=client --validate=false -f -",
                               "apply --validate=false --dry-run=client --validate=false -f -"}));
  EXPECT_EQ(o.err.find("Waiting"), std::string::npos);
}

// kubectl takes the older boolean spellings of a client-side dry run too; init reads the mode
// as kubectl does, so none of them lets it wait or delete the install job for real. A mode
// kubectl would refuse fails before any kubectl run.
TEST_F(Commands, InitReadsEveryClientDryRunSpelling) {
  healthyCluster(/*operators=*/false);
  for (const std::string mode : {"1", "t", "T", "TRUE", "True", "true", "unchanged"}) {
    auto o = run({"init", "--dry-run=" + mode});
    EXPECT_EQ(o.status, 0) << mode << o.err;
    EXPECT_EQ(argsOnly(), grouped(Calls{"apply --dry-run=" + mode + " --validate=false -f -",
                                        "apply --validate=false --dry-run=" + mode + " --validate=false -f -"}))
        << mode;
  }
  auto o = run({"init", "--dry-run=yes"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Error: Invalid dry-run value (yes). Must be \"none\", \"server\", or \"client\".\n");
  EXPECT_TRUE(calls_.empty());
}

// --settings is matched against a template's own name, never the directories around it: a
// home whose path holds the settings name renders one template, and a name shared by several
// templates names them all on standard error before anything is deleted.
TEST_F(Commands, SettingsMatchTemplateNamesOnly) {
  for (const char* rel : {"config/values.yaml", "overrides.yaml", "templates/zelvan-runtime-init.yaml",
                          "templates/zelvan-organization.yaml", "templates/zelvan-environments.yaml",
                          "templates/zelvan-datastore.yaml", "templates/zelvan-virtualhosts.yaml"})
    write(std::string("virtualhosts-team/home/") + rel, binary_test::ReadFile(path(rel)));
  healthyCluster();
  auto o = run({"delete", "-s", "virtualhosts", "--home", path("virtualhosts-team/home")});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].input, "kind: Settings\n\n");

  o = run({"delete", "-s", "zelvan-"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("--settings zelvan- selects 5 templates: templates/zelvan-datastore.yaml, "
                       "templates/zelvan-environments.yaml, templates/zelvan-organization.yaml, "
                       "templates/zelvan-runtime-init.yaml and templates/zelvan-virtualhosts.yaml\n"),
            std::string::npos)
      << o.err;
}

TEST_F(Commands, DeleteAllRemovesInReverseOrder) {
  healthyCluster();
  auto o = run({"delete", "--all", "--print-yaml", "--settings", "virtualhosts"});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string del = "delete --ignore-not-found -f -";
  EXPECT_EQ(argsOnly(), grouped(Calls{del, del, del, del}));
  EXPECT_EQ(calls_[0].input, kComponents);
  EXPECT_EQ(calls_[1].input, kFinalInit);
  EXPECT_EQ(calls_[2].input, "kind: OpInit\n\n");
  EXPECT_EQ(calls_[3].input, "kind: VornInit\n\n");
  EXPECT_EQ(o.out, kComponents + "\n" + kFinalInit + "\nkind: OpInit\n\n\nkind: VornInit\n\n\n");
  EXPECT_EQ(o.err,
            "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n"
            "\nInvoking \"kubectl delete\" with YAML config...\n\ndeleted\ndeleted\ndeleted\ndeleted\n");
}

TEST_F(Commands, DeleteStopsAtTheFirstFailure) {
  rule({"delete"}, "", 1, 0, "boom\n");
  healthyCluster();
  auto o = run({"delete", "--all"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(argsOnly().size(), 1u);
  EXPECT_TRUE(o.err.ends_with("Error: unable to exec kubectl: error applying k8s config via kubectl: exit status 1\n"))
      << o.err;
}

TEST_F(Commands, DeleteHonoursDryRun) {
  healthyCluster();
  auto o = run({"delete", "--all", "--dry-run=client"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(argsOnly(), Calls(4, "delete --ignore-not-found --dry-run=client -f -"));
}

TEST_F(Commands, DeleteUnknownEnvironmentFailsBeforeKubectl) {
  healthyCluster();
  auto o = run({"delete", "--env", "unknown"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(argsOnly(), Calls{});
  EXPECT_EQ(o.err,
            "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n"
            "\nInvoking \"kubectl delete\" with YAML config...\n\nError: unknown env is not part of the setup "
            "(environments in the configuration: test, prod)\n");
}

TEST_F(Commands, CheckReady) {
  healthyCluster();
  auto o = run({"check-ready"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.err.ends_with("\nAll containers are ready.\n")) << o.err;
  o = run({"check-ready", "--format", "JUnit"});
  EXPECT_TRUE(o.err.ends_with("\nAll containers are ready.\n")) << o.err;
  o = run({"check-ready", "--format", "junit"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find("All containers are ready."), std::string::npos) << o.err;
}

// diff reads what apply would send and what its clean-up would touch, and changes nothing.
TEST_F(Commands, DiffShowsWhatApplyWouldChange) {
  rule({"get", "gateway"}, kOwnedGateway);
  rule({"get", "DaemonSets"}, "r1");
  rule({"diff"}, "-  a: \"1\"\n+  a: \"2\"\n", 1);
  healthyCluster();
  auto o = run({"diff", "--org", "--print-yaml"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(grouped(argsOnly()), grouped(Calls{kApiIstio, kApiCertManager, kApiOperators, kGetNs, kGetGateways,
                                               kGetVirtualServices, kGetLogger, kDiff}));
  EXPECT_EQ(stdinOf(kDiff), "kind: Org\nns: zelvan\n\n");
  EXPECT_EQ(o.out,
            "apply would delete gateway zelvan/gw-old, which an older release owns\n"
            "apply would patch DaemonSet zelvan/zelvan-logger-zelvan-telemetry to remove the revision label from "
            "its selector\n"
            "kind: Org\nns: zelvan\n\n\n"
            "-  a: \"1\"\n+  a: \"2\"\n");
  EXPECT_EQ(o.err,
            "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n"
            "\nInvoking \"kubectl diff\" with YAML config...\n\n");
}

// The exit status is kubectl diff's: 0 nothing to change, 1 something, 2 any failure.
TEST_F(Commands, DiffExitStatus) {
  struct Case {
    std::string name;
    json rules;  // before the healthy cluster's
    std::vector<std::string> args;
    int status;
    std::string error;  // the end of standard error
  };
  const Case cases[] = {
      {"no differences", json::array(), {"diff"}, 0, "with YAML config...\n\n"},
      {"differences", json::array({{{"prefix", {"diff"}}, {"exit", 1}}}), {"diff"}, 1, "with YAML config...\n\n"},
      {"clean-up only", json::array({{{"prefix", {"get", "gateway"}}, {"stdout", kOwnedGateway}}}), {"diff"}, 1, ""},
      {"kubectl diff fails",
       json::array({{{"prefix", {"diff"}}, {"stderr", "error: forbidden\n"}, {"exit", 2}}}),
       {"diff"},
       2,
       "error: forbidden\nError: unable to exec kubectl: kubectl diff failed: exit status 2\n"},
      {"diff program fails",
       json::array({{{"prefix", {"diff"}}, {"exit", 3}}}),
       {"diff"},
       2,
       "Error: unable to exec kubectl: kubectl diff failed: exit status 3\n"},
      {"kubectl killed",
       json::array({{{"prefix", {"diff"}}, {"signal", 9}}}),
       {"diff"},
       2,
       "Error: unable to exec kubectl: kubectl diff failed: signal: killed\n"},
      {"older resources unreadable",
       json::array({{{"prefix", {"get", "virtualservice"}}, {"exit", 1}}}),
       {"diff"},
       2,
       "Error: unable to retrieve virtualservice in zelvan namespace: error executing 'kubectl get virtualservice' "
       "command: exit status 1\n"},
      {"operators missing",
       json::array({{{"prefix", {"api-resources", "--api-group=zelvan.orvane.io"}}}}),
       {"diff"},
       2,
       "Error: please run `zelvanctl init` to install zelvan operators\n"},
      {"unknown settings", json::array(), {"diff", "--settings", "nosuch"}, 2,
       "Error: --settings nosuch matches no template\n"},
      {"bad overrides", json::array(), {"diff", "--init", "-f", "nosuch.yaml"}, 2,
       "Error: unable to load configuration: stat nosuch.yaml: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    rules_ = c.rules;
    healthyCluster();
    auto o = run(c.args);
    EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.err;
    EXPECT_TRUE(o.err.ends_with(c.error)) << c.name << "\n" << o.err;
    if (c.status < 2) {
      EXPECT_EQ(o.err.find("Error:"), std::string::npos) << c.name << "\n" << o.err;
    }
    for (const auto& args : argsOnly())
      EXPECT_TRUE(args.starts_with("get ") || args.starts_with("api-resources ") || args == kDiff)
          << c.name << ": " << args;
  }
}

// --init diffs init's two streams as init applies them, each on its own.
TEST_F(Commands, DiffInitDiffsBothStreams) {
  rule({"diff"}, "", 1, 1);  // the pre-init stream differs
  healthyCluster(/*operators=*/false);
  auto o = run({"diff", "--init"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(grouped(argsOnly()), grouped(Calls{kApiIstio, kApiCertManager, kDiff, kDiff}));
  EXPECT_EQ(calls_[2].input, kPreInit);
  EXPECT_EQ(calls_[3].input, kFinalInit);
  EXPECT_TRUE(o.err.ends_with("\nInvoking \"kubectl diff\" with pre-init YAML config...\n\n"
                              "\nInvoking \"kubectl diff\" with final init YAML config...\n\n"))
      << o.err;
  rules_ = json::array();
  healthyCluster(/*operators=*/false);
  o = run({"diff", "--init"});
  EXPECT_EQ(o.status, 0) << o.err;
}

// --kubeconfig and --context lead every kubectl run of every command, and only when given.
TEST_F(Commands, ConnectionFlagsReachEveryKubectlRun) {
  rule({"get", "gateway"}, kOwnedGateway);
  healthyCluster();
  const std::vector<std::vector<std::string>> commands = {
      {"apply"}, {"init"}, {"delete", "--all"}, {"check-ready"}, {"diff"}, {"diff", "--init"}};
  struct Flags {
    std::vector<std::string> given;
    std::string lead;
  };
  const Flags flags[] = {
      {{"--kubeconfig", "/k/config", "--context", "ctx-a"}, "--kubeconfig=/k/config --context=ctx-a "},
      {{"--kubeconfig=-odd name"}, "--kubeconfig=-odd name "},
      {{"--context", "ctx-b"}, "--context=ctx-b "},
  };
  for (const auto& command : commands) {
    auto plain = run(command);
    EXPECT_LT(plain.status, 2) << plain.err;  // diff finds the gateway to clean up
    const Calls expected = grouped(argsOnly());
    ASSERT_FALSE(expected.empty());
    for (const auto& c : expected) EXPECT_FALSE(c.starts_with("--")) << c;
    for (const auto& f : flags) {
      std::vector<std::string> args = command;
      args.insert(args.end(), f.given.begin(), f.given.end());
      auto o = run(args);
      EXPECT_EQ(o.status, plain.status) << o.err;
      // Every call leads with the connection flags; behind them, the calls of the plain run.
      Calls behind;
      for (const auto& c : argsOnly()) {
        EXPECT_TRUE(c.starts_with(f.lead)) << c;
        behind.push_back(c.substr(std::min(f.lead.size(), c.size())));
      }
      EXPECT_EQ(grouped(behind), expected) << command[0] << " " << f.lead;
    }
  }
}

// A configuration that names no cluster takes the context's name: --context gives it
// without asking kubectl, --kubeconfig asks kubectl about that file. The context is asked
// once, after loading, however many files leave the name to it.
TEST_F(Commands, ContextNamesTheCluster) {
  write("config/values.yaml", "namespace: zelvan\nenvs:\n  - name: test\nhistoryMax: 0\n");
  write("overrides.yaml", "namespace: zelvan\n");
  write("templates/zelvan-organization.yaml", "kind: Org\ncluster: {{ .K8sCluster.Name }}\n");
  healthyCluster();
  struct Case {
    std::vector<std::string> flags;
    Calls queries;  // the context queries
    std::string cluster;
  };
  const Case cases[] = {
      {{}, {"config current-context"}, "ctx"},
      {{"--context", "prod-eu"}, {}, "prod-eu"},
      {{"--kubeconfig", "/k/c"}, {"--kubeconfig=/k/c config current-context"}, "ctx"},
  };
  for (const char* command : {"delete", "apply"}) {
    for (const auto& c : cases) {
      std::vector<std::string> args = {command, "--org"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      auto o = run(args);
      EXPECT_EQ(o.status, 0) << o.err;
      Calls queries;
      for (const auto& a : argsOnly())
        if (a.ends_with("config current-context")) queries.push_back(a);
      EXPECT_EQ(queries, c.queries) << command;
      EXPECT_NE(calls_.back().input.find("cluster: " + c.cluster + "\n"), std::string::npos)
          << command << ": " << calls_.back().input;
    }
  }
}

TEST_F(Commands, MissingOverridesFailsBeforeKubectl) {
  healthyCluster();
  for (const char* command : {"check-ready", "delete", "init"}) {
    auto o = run({command, "-f", "nosuch.yaml"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.ends_with("Error: unable to load configuration: stat nosuch.yaml: no such file or directory\n"))
        << o.err;
    EXPECT_EQ(argsOnly(), Calls{}) << command;
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
