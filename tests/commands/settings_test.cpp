// The settings' checks as an operator meets them: the built zelvanctl refuses a configuration
// before it renders anything or runs kubectl against the cluster, naming each setting, where
// it was set and what is wrong. The layered cases render the shipped templates (--home at the
// top of the tree), which used to fail only inside a template.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kDnsRule =
    " is not a DNS label: lower-case letters, digits and '-', beginning and ending with a letter or digit, at most 63 "
    "characters\n";
const std::string kKey = "MDEyMzQ1Njc4OWFiY2RlZg==";  // base64 of 16 bytes

// A complete organisation with one environment; every key file is a secret reference, so the
// render needs no file.
const std::string kBase =
    "org: acme\n"
    "instanceID: acme-lab-1\n"
    "plenx: {projectID: p}\n"
    "k8sCluster: {name: lab}\n"
    "validateServiceAccounts: false\n"
    "kmsEncryptionKey: " + kKey + "\n"
    "kvmEncryptionKey: " + kKey + "\n"
    "connectAgent: {serviceAccountRef: s}\n"
    "mart: {serviceAccountRef: s}\n"
    "watcher: {serviceAccountRef: s}\n"
    "logger: {serviceAccountRef: s}\n"
    "metrics: {serviceAccountRef: s}\n"
    "envs:\n"
    "  - name: test\n"
    "    serviceAccountSecretRefs: {runtime: s, synchronizer: s, udca: s}\n"
    "    kmsEncryptionKey: " + kKey + "\n"
    "    kvmEncryptionKey: " + kKey + "\n"
    "    cacheEncryptionKey: " + kKey + "\n";

// A layered file whose envs: replaces the list above whole, and forgets the keys.
const std::string kLab =
    "cassandra: {replicaCount: 1}\n"
    "envs:\n"
    "  - name: test\n"
    "    serviceAccountSecretRefs: {runtime: s, synchronizer: s, udca: s}\n"
    "    pollInterval: 30\n";

const std::string kEnvKeysMissing =
    "  lab.yaml: line 3: envs[0].kmsEncryptionKey is empty, and no envs[0].kmsEncryptionPath, "
    "envs[0].kmsEncryptionSecret or defaults.env.kmsEncryptionKey gives the kms key either\n"
    "  lab.yaml: line 3: envs[0].kvmEncryptionKey is empty, and no envs[0].kvmEncryptionPath, "
    "envs[0].kvmEncryptionSecret or defaults.env.kvmEncryptionKey gives the kvm key either\n"
    "  lab.yaml: line 3: envs[0].cacheEncryptionKey is empty, and no envs[0].cacheEncryptionPath, "
    "envs[0].cacheEncryptionSecret or defaults.env.cacheEncryptionKey gives the cache key either\n";

class Settings : public command_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    home_ = fs::canonical(fs::current_path() / "../..").string();
    write("base.yaml", kBase);
    write("lab.yaml", kLab);
    write("config/values.yaml", "namespace: zelvan\nk8sCluster: {name: lab}\n");
    write("overrides.yaml", "");
    write("templates/zelvan-organization.yaml", "kind: Org\nns: {{ .Namespace }}\n");
    write("plugins/zelvan-operators/zelvan-operators.yaml", "kind: Operator\n");
  }

  // A cluster that answers every question, so that only the checks can stop a run.
  json healthyCluster() const {
    auto answer = [](json prefix, const std::string& out) {
      return json{{"prefix", std::move(prefix)}, {"stdout", out}, {"stderr", ""}, {"exit", 0}};
    };
    return json::array({
        answer({"api-resources", "--api-group=networking.istio.io"},
               "destinationrules.networking.istio.io\ngateways.networking.istio.io\n"
               "virtualservices.networking.istio.io\n"),
        answer({"api-resources", "--api-group=cert-manager.io"},
               "certificates.cert-manager.io\nclusterissuers.cert-manager.io\nissuers.cert-manager.io\n"),
        answer({"api-resources", "--api-group=zelvan.orvane.io"},
               "zelvandatastores.zelvan.orvane.io\nzelvandeployments.zelvan.orvane.io\n"
               "zelvanenvironments.zelvan.orvane.io\nzelvanorganizations.zelvan.orvane.io\n"
               "zelvanroutes.zelvan.orvane.io\nzelvantelemetries.zelvan.orvane.io\n"
               "cassandradatareplications.zelvan.orvane.io\n"),
        answer({"get"}, R"({"apiVersion":"v1","items":[],"kind":"List"})"),
        answer({"apply"}, "applied\n"),
        answer({"delete"}, "deleted\n"),
        answer({"config", "current-context"}, "ctx\n"),
    });
  }

  binary_test::Outcome run(const std::vector<std::string>& args) { return runWithRules(args, healthyCluster(), calls_); }

  std::vector<std::string> callsMade() const {
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.args);
    return out;
  }

  std::string home_;
  std::vector<command_test::Call> calls_;
};

// An empty namespace (a script's --set namespace=$NS with NS unset) would make every kubectl
// run fall back to the kubeconfig's default namespace: refused before anything renders and
// before any kubectl run that could change the cluster. template and delete run no kubectl at
// all; apply has asked its read-only questions by then (they are asked while the files load).
TEST_F(Settings, EmptyNamespaceRefusedBeforeKubectl) {
  const std::string refusal =
      "Error: unable to load configuration: invalid configuration:\n  --set namespace: namespace \"\"" + kDnsRule;
  const std::string parsed = "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n";
  auto readOnly = [](const std::string& call) { return call.starts_with("api-resources ") || call.starts_with("get "); };
  struct Case {
    std::vector<std::string> args;
    bool questions;  // whether read-only questions may have been asked
  };
  const Case cases[] = {
      {{"template", "--set", "namespace="}, false},
      {{"delete", "--org", "--set", "namespace="}, false},
      {{"apply", "--org", "--set", "namespace="}, true},
  };
  for (const Case& c : cases) {
    auto o = run(c.args);
    EXPECT_EQ(o.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(o.err, parsed + refusal) << testing::PrintToString(c.args);
    EXPECT_EQ(o.out, "");
    for (const std::string& call : callsMade())
      EXPECT_TRUE(c.questions && readOnly(call)) << testing::PrintToString(c.args) << ": " << call;
  }

  // The file and line that set it, when a file did.
  write("bad.yaml", "org: acme\nnamespace: \"\"\nk8sCluster: {name: lab}\n");
  write("worse.yaml", "namespace: Zelvan\n");
  auto o = run({"template", "-f", "bad.yaml", "-f", "worse.yaml"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "Parsing file: config/values.yaml\nParsing file: bad.yaml\nParsing file: worse.yaml\n"
            "Error: unable to load configuration: invalid configuration:\n"
            "  worse.yaml: line 1: namespace \"Zelvan\"" + kDnsRule);
}

// The shipped defaults and templates: a layered file whose envs: list replaced the one
// beneath it lost the environment's keys. Each missing key is named with the file and the
// entry that dropped it, instead of a template's trace.
TEST_F(Settings, LayeredEnvironmentListDroppingKeys) {
  auto ok = run({"template", "--home", home_, "--env", "test", "-f", "base.yaml"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("kind: ZelvanEnvironment"), std::string::npos);

  auto o = run({"template", "--home", home_, "--env", "test", "-f", "base.yaml", "-f", "lab.yaml"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Parsing file: " + home_ + "/config/values.yaml\nParsing file: base.yaml\nParsing file: lab.yaml\n"
                   "Error: unable to load configuration: invalid configuration:\n" + kEnvKeysMissing);
  EXPECT_EQ(o.err.find("template:"), std::string::npos);
}

// Every refusal at once, in the order of the configuration's description, each with its own
// origin: a --set, an overrides file's line, the defaults file's line.
TEST_F(Settings, SeveralRefusalsTogether) {
  write("keys.yaml", "kmsEncryptionKey: c2hvcnQ=\nenvs:\n  - name: test\n    kmsEncryptionPath: keys/kms.txt\n");
  auto o = run({"apply", "--all-envs", "--home", home_, "-f", "base.yaml", "-f", "lab.yaml", "-f", "keys.yaml",
                "--set", "instanceID=", "--set", "envs[0].name=Test"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "Parsing file: " + home_ + "/config/values.yaml\nParsing file: base.yaml\nParsing file: lab.yaml\n"
            "Parsing file: keys.yaml\n"
            "Error: unable to load configuration: invalid configuration:\n"
            "  keys.yaml: line 1: kmsEncryptionKey decodes to 5 bytes: the kms key must be 16, 24 or 32 bytes\n"
            "  --set instanceID: instanceID must not be empty\n"
            "  --set envs[0].name: envs[0].name \"Test\"" + kDnsRule +
            "  keys.yaml: line 3: envs[0].kvmEncryptionKey is empty, and no envs[0].kvmEncryptionPath, "
            "envs[0].kvmEncryptionSecret or defaults.env.kvmEncryptionKey gives the kvm key either\n"
            "  keys.yaml: line 3: envs[0].cacheEncryptionKey is empty, and no envs[0].cacheEncryptionPath, "
            "envs[0].cacheEncryptionSecret or defaults.env.cacheEncryptionKey gives the cache key either\n"
            "  keys.yaml: line 4: envs[0].kmsEncryptionPath names keys/kms.txt: no such file or directory (relative "
            "paths are read from the working directory)\n");
  // Only the questions apply asks while loading; nothing applied, deleted or patched.
  for (const std::string& call : callsMade())
    EXPECT_TRUE(call.starts_with("api-resources ") || call.starts_with("get ")) << call;
}

}  // namespace
