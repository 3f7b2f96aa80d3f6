#include <gtest/gtest.h>

#include "fake_kubectl_fixture.h"
#include "util/kubectl/kubectl.h"

namespace util {
namespace {

using nlohmann::json;
using Queries = testing::FakeKubectl;
using Args = std::vector<std::string>;
using Names = std::vector<std::string>;

// Each question asked and judged at once, as a step that needs its answer right away does.
errors::Status KubectlCheckNamespace(const std::string& ns) { return CheckNamespace(RunQuery(NamespaceQuery(ns))); }
errors::Result<Names> KubectlGetResourceNames(const std::string& kind, const std::string& ns) {
  return OwnedResourceNames(kind, RunQuery(ResourceNamesQuery(kind, ns)));
}
errors::Result<bool> IstioInstalled() { return util::IstioInstalled(RunQuery(ServesQuery(kIstioNetworkingGroup))); }
errors::Result<bool> CertManagerInstalled() { return util::CertManagerInstalled(RunQuery(ServesQuery(kCertManagerGroup))); }
errors::Result<bool> ZelvanOperatorsInstalled() {
  return util::ZelvanOperatorsInstalled(RunQuery(ServesQuery(kOperatorGroup)));
}
DryRun mode(const char* text) { return *ParseDryRun(text); }

TEST_F(Queries, CheckNamespace) {
  const std::string notFound = "Error from server (NotFound): namespaces \"zelvan\" not found\n";
  struct Case {
    std::string out, err;
    int exit;
    std::string error;  // empty for success
  };
  const Case cases[] = {
      {"'Active'", "", 0, ""},
      {"", notFound, 1, "unable to validate namespace readiness: exit status 1: " + notFound},
      {"'Terminating'", "", 0, "namespace status is Terminating"},
      // Other failures are not the namespace's fault.
      {"", "Unable to connect to the server\n", 1, ""},
  };
  for (const auto& c : cases) {
    Answer(c.out, c.err, c.exit);
    errors::Status st = KubectlCheckNamespace("zelvan");
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.out << c.err;
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message, c.error);
    }
  }
  EXPECT_EQ(Argv()[0], (Args{"get", "ns", "zelvan", "-o", "jsonpath='{.status.phase}'"}));
}

TEST_F(Queries, GetPodsReadsStdoutAndPassesWarningsThrough) {
  Answer(R"({"apiVersion":"v1","items":[
      {"metadata":{"name":"a","namespace":"zelvan"},"status":{"conditions":[{"type":"ContainersReady","status":"True"}]}},
      {"metadata":{"name":"b","namespace":"zelvan"}}],"kind":"List"})",
         "Warning: v1 ComponentStatus is deprecated\n");
  ::testing::internal::CaptureStderr();
  auto pods = KubectlGetPods("zelvan");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: v1 ComponentStatus is deprecated\n");
  ASSERT_TRUE(pods) << pods.error().message;
  ASSERT_EQ(pods->size(), 2u);
  EXPECT_EQ((*pods)[0].Name, "a");
  EXPECT_EQ((*pods)[0].Namespace, "zelvan");
  ASSERT_EQ((*pods)[0].Conditions.size(), 1u);
  EXPECT_EQ((*pods)[0].Conditions[0].Type, "ContainersReady");
  EXPECT_EQ((*pods)[0].Conditions[0].Status, "True");
  EXPECT_EQ((*pods)[1].Name, "b");
  EXPECT_TRUE((*pods)[1].Conditions.empty());
  EXPECT_EQ(Argv()[0], (Args{"get", "pods", "-n", "zelvan", "-o", "json"}));
}

TEST_F(Queries, JsonQueryFailures) {
  struct Case {
    std::string out;
    int exit;
    std::string pods, deployments, resources;
  };
  const Case cases[] = {
      {"", 1, "error executing 'kubectl get pods' command: exit status 1",
       "error executing 'kubectl get deployment' command: exit status 1",
       "error executing 'kubectl get gateway' command: exit status 1"},
      {"{\"items\": [", 0, "unable to parse kubectl json output: ", "unable to parse kubectl json output: ",
       "unable to parse kubectl json output: "},
      {"", 0, "unable to parse kubectl json output: unexpected end of JSON input",
       "unable to parse kubectl json output: unexpected end of JSON input",
       "unable to parse kubectl json output: unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    Answer(c.out, "", c.exit);
    auto pods = KubectlGetPods("ns");
    auto deployments = KubectlGetDeploymentNames("ns");
    auto resources = KubectlGetResourceNames("gateway", "ns");
    ASSERT_FALSE(pods);
    ASSERT_FALSE(deployments);
    ASSERT_FALSE(resources);
    EXPECT_TRUE(pods.error().message.starts_with(c.pods)) << pods.error().message;
    EXPECT_TRUE(deployments.error().message.starts_with(c.deployments)) << deployments.error().message;
    EXPECT_TRUE(resources.error().message.starts_with(c.resources)) << resources.error().message;
  }
}

TEST_F(Queries, GetDeploymentNames) {
  struct Case {
    std::string out;
    Names want;
  };
  const Case cases[] = {
      {R"({"apiVersion":"v1","items":[],"kind":"List"})", {}},
      {R"({"items":[{"metadata":{"name":"cert-manager"}},{"metadata":{"name":"cert-manager-webhook"}}]})",
       {"cert-manager", "cert-manager-webhook"}},
  };
  for (const auto& c : cases) {
    Answer(c.out);
    auto names = KubectlGetDeploymentNames("cert-manager");
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(*names, c.want);
  }
  EXPECT_EQ(Argv()[0], (Args{"get", "deployments", "-n", "cert-manager", "-o", "json"}));
}

TEST_F(Queries, GetResourceNamesListsOperatorOwnedItems) {
  const std::string owner = R"({"apiVersion":"zelvan.orvane.io/v1alpha1","kind":"ZelvanDeployment","name":"o"})";
  const std::string items = R"({"items":[
      {"metadata":{"name":"owned","ownerReferences":[)" + owner + R"(]}},
      {"metadata":{"name":"no-owner"}},
      {"metadata":{"name":"empty-owners","ownerReferences":[]}},
      {"metadata":{"name":"other-kind","ownerReferences":[{"apiVersion":"zelvan.orvane.io/v1alpha1","kind":"ZelvanRoute"}]}},
      {"metadata":{"name":"other-version","ownerReferences":[{"apiVersion":"zelvan.orvane.io/v1beta1","kind":"ZelvanDeployment"}]}},
      {"metadata":{"name":"twice","ownerReferences":[)" + owner + "," + owner + R"(]}},
      {"metadata":{"name":"mixed","ownerReferences":["x",{"kind":"ZelvanDeployment"},)" + owner + R"(]}},
      {"metadata":{"name":7,"ownerReferences":[)" + owner + R"(]}},
      {"metadata":"flat"},
      "not an object"
  ]})";
  Answer(items);
  auto names = KubectlGetResourceNames("gateway", "zelvan");
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(*names, (Names{"owned", "twice", "twice", "mixed"}));
  EXPECT_EQ(Argv()[0], (Args{"get", "gateway", "-n", "zelvan", "-o", "json"}));
}

TEST_F(Queries, GetResourceNamesShapes) {
  struct Case {
    std::string out;
    bool ok;
  };
  const Case cases[] = {
      {"{}", true},
      {"null", true},
      {R"({"items":"none"})", true},
      {R"({"items":null})", true},
      {R"({"kind":"List"})", true},
      {"[]", false},
      {"\"text\"", false},
      {R"({"items":[]} trailing)", false},
  };
  for (const auto& c : cases) {
    Answer(c.out);
    auto names = KubectlGetResourceNames("virtualservice", "zelvan");
    EXPECT_EQ(names.has_value(), c.ok) << c.out;
    if (names) {
      EXPECT_TRUE(names->empty()) << c.out;
    }
  }
}

TEST_F(Queries, DeleteResource) {
  Answer("job.batch \"zelvan-resources-install\" deleted\n");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(KubectlDeleteResource("Jobs", "zelvan-system", "zelvan-resources-install", mode("")));
  EXPECT_TRUE(KubectlDeleteResource("Jobs", "", "zelvan-resources-install", mode("none")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "job.batch \"zelvan-resources-install\" deleted\njob.batch \"zelvan-resources-install\" deleted\n");
  EXPECT_EQ(Argv(), (std::vector<Args>{
                        {"delete", "Jobs", "zelvan-resources-install", "--ignore-not-found", "-n", "zelvan-system"},
                        {"delete", "Jobs", "zelvan-resources-install", "--ignore-not-found"},
                    }));

  Answer("", "error: the server doesn't have a resource type \"Jobz\"\n", 1);
  ::testing::internal::CaptureStderr();
  errors::Status st = KubectlDeleteResource("Jobz", "", "x", mode(""));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: the server doesn't have a resource type \"Jobz\"\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "exit status 1");
}

TEST_F(Queries, PatchZelvanLoggerIsQuiet) {
  Answer("daemonset.apps/zelvan-logger patched\n", "some complaint\n", 1);
  ::testing::internal::CaptureStderr();
  errors::Status failed = PatchZelvanLogger("zelvan", "zelvan-logger-zelvan-telemetry", mode(""));
  (void)PatchZelvanLogger("", "zelvan-logger-zelvan-telemetry", mode("false"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "exit status 1");
  const Args patch{"patch",
                   "DaemonSets",
                   "zelvan-logger-zelvan-telemetry",
                   "--allow-missing-template-keys=true",
                   "--type=json",
                   R"(-p=[{"op": "remove", "path": "/spec/selector/matchLabels/revision"}])"};
  Args withNamespace = patch;
  withNamespace.insert(withNamespace.end(), {"-n", "zelvan"});
  EXPECT_EQ(Argv(), (std::vector<Args>{withNamespace, patch}));
}

// Under a server-side dry run the API server checks the change and stores nothing.
TEST_F(Queries, ChangesUnderServerDryRun) {
  Answer("");
  EXPECT_TRUE(KubectlDeleteResource("gateway", "zelvan", "old", mode("server")));
  EXPECT_TRUE(PatchZelvanLogger("zelvan", "logger", mode("server")));
  auto calls = Argv();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (Args{"delete", "gateway", "old", "--ignore-not-found", "-n", "zelvan", "--dry-run=server"}));
  EXPECT_EQ(calls[1].back(), "--dry-run=server");
}

TEST_F(Queries, GetUnavailableDeployments) {
  Answer(R"({"items":[
      {"metadata":{"name":"ready"},"status":{"conditions":[{"type":"Progressing","status":"True"},{"type":"Available","status":"True"}]}},
      {"metadata":{"name":"webhook"},"status":{"conditions":[{"type":"Available","status":"False","reason":"MinimumReplicasUnavailable"}]}},
      {"metadata":{"name":"fresh"}}
  ]})");
  auto names = KubectlGetUnavailableDeployments("cert-manager");
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(*names, (Names{"webhook", "fresh"}));
  EXPECT_EQ(Argv()[0], (Args{"get", "deployments", "-n", "cert-manager", "-o", "json"}));

  Answer("", "Unable to connect to the server\n", 1);
  ::testing::internal::CaptureStderr();
  auto failed = KubectlGetUnavailableDeployments("cert-manager");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to connect to the server\n");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "error executing 'kubectl get deployment' command: exit status 1");
}

TEST_F(Queries, PrerequisiteTests) {
  const std::string istio = "destinationrules.networking.istio.io\ngateways.networking.istio.io\n"
                            "virtualservices.networking.istio.io\n";
  const std::string operators = "zelvandatastores.zelvan.orvane.io\nzelvandeployments.zelvan.orvane.io\n"
                                "zelvanenvironments.zelvan.orvane.io\nzelvanorganizations.zelvan.orvane.io\n"
                                "zelvanroutes.zelvan.orvane.io\nzelvantelemetries.zelvan.orvane.io\n"
                                "cassandradatareplications.zelvan.orvane.io\n";
  Answer(istio + "certificates.cert-manager.io\nclusterissuers.cert-manager.io\n" + operators);
  // "issuers.cert-manager.io" is a substring of "clusterissuers.cert-manager.io".
  EXPECT_EQ(IstioInstalled(), true);
  EXPECT_EQ(CertManagerInstalled(), true);
  EXPECT_EQ(ZelvanOperatorsInstalled(), true);
  EXPECT_EQ(Argv(), (std::vector<Args>{
                        {"api-resources", "--api-group=networking.istio.io", "-o=name"},
                        {"api-resources", "--api-group=cert-manager.io", "-o=name"},
                        {"api-resources", "--api-group=zelvan.orvane.io", "-o=name"},
                    }));

  Answer("gateways.networking.istio.io\nvirtualservices.networking.istio.io\nissuers.cert-manager.io\n");
  EXPECT_EQ(IstioInstalled(), false);
  EXPECT_EQ(CertManagerInstalled(), false);
  EXPECT_EQ(ZelvanOperatorsInstalled(), false);

  Answer("", "Unable to connect to the server\n", 1);
  ::testing::internal::CaptureStderr();
  auto unreachable = IstioInstalled();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unable to connect to the server\n");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message, "exit status 1");
}

}  // namespace
}  // namespace util
