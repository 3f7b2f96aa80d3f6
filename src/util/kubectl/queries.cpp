// Small questions to the cluster and small changes to it, one kubectl run each.
#include <algorithm>

#include "strfmt/strfmt.h"
#include "util/kubectl/echo.h"
#include "util/kubectl/kubectl.h"

namespace util {
namespace {

constexpr const char* kServerDryRunArg = "--dry-run=server";
// The condition type and status of a deployment whose replicas serve.
constexpr std::string_view kAvailable = "Available";
constexpr std::string_view kConditionTrue = "True";
// The logger patch removes the revision label from the daemon set's selector.
constexpr const char* kLoggerPatch = R"(-p=[{"op": "remove", "path": "/spec/selector/matchLabels/revision"}])";
constexpr const char* kLoggerRevisionPath = "-o=jsonpath={.spec.selector.matchLabels.revision}";

// Runs kubectl with its standard output read as JSON text and its standard error passed
// through, and also kept in errText when one is given. Capturing both together would turn
// any kubectl warning into a parse failure.
Status runJsonQuery(std::vector<std::string> args, JsonText& json, std::string* errText = nullptr) {
  process::Command cmd = newCommand("kubectl", std::move(args));
  cmd.SetStdout(process::Output::Pipe, [&json](std::string_view chunk) { json.Append(chunk); });
  if (errText) {
    cmd.SetStderr(process::Output::Pipe, [errText](std::string_view chunk) {
      writeStderr(chunk);
      errText->append(chunk);
    });
  } else {
    cmd.SetStderr(process::Output::ParentStderr);
  }
  return cmd.Run();
}

// The last line of text that holds more than blanks, without its line end.
std::string_view lastLine(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  std::size_t end = text.find_last_not_of(kBlanks);
  if (end == std::string_view::npos) return {};
  text = text.substr(0, end + 1);
  std::size_t start = text.find_last_of('\n');
  return text.substr(start == std::string_view::npos ? 0 : start + 1);
}

Result<bool> servesAll(const char* group, std::initializer_list<const char*> plurals) {
  auto out = KubectlExecWithReturn("api-resources", {{"--api-group", group}, {"-o", "name"}});
  if (!out) return std::unexpected(out.error());
  // Containment, not line equality: kubectl prints plural.group one per line.
  for (const char* plural : plurals) {
    if (out->find(strfmt::Sprintf("%s.%s", plural, group)) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

Status KubectlCheckNamespace(const std::string& namespace_) {
  process::Command cmd = newCommand("kubectl", {"get", "ns", namespace_, "-o", "jsonpath='{.status.phase}'"});
  std::string out;
  Status st = cmd.RunCapturingCombined(out);
  if (out.find("NotFound") != std::string::npos) {
    return Errorf("unable to validate namespace readiness: %v: %s", st ? std::string("<nil>") : st.error().message,
                  out);
  }
  if (out.find("Terminating") != std::string::npos) return Fail("namespace status is Terminating");
  return {};
}

Result<std::vector<Pod>> KubectlGetPods(const std::string& namespace_) {
  JsonText json;
  std::string errText;
  if (auto st = runJsonQuery({"get", "pods", "-n", namespace_, "-o", "json"}, json, &errText); !st) {
    std::string_view message = lastLine(errText);
    if (message.empty()) return Errorf("error executing 'kubectl get pods' command: %v", st.error());
    return Errorf("error executing 'kubectl get pods' command: %v: %s", st.error(), message);
  }
  auto pods = parsePodList(json);
  if (!pods) return Errorf("unable to parse kubectl json output: %v", pods.error());
  return pods;
}

Result<std::vector<std::string>> KubectlGetDeploymentNames(const std::string& namespace_) {
  JsonText json;
  if (auto st = runJsonQuery({"get", "deployments", "-n", namespace_, "-o", "json"}, json); !st) {
    return Errorf("error executing 'kubectl get deployment' command: %v", st.error());
  }
  auto names = parseItemNames(json);
  if (!names) return Errorf("unable to parse kubectl json output: %v", names.error());
  return names;
}

Result<std::vector<std::string>> KubectlGetUnavailableDeployments(const std::string& namespace_) {
  JsonText json;
  if (auto st = runJsonQuery({"get", "deployments", "-n", namespace_, "-o", "json"}, json); !st) {
    return Errorf("error executing 'kubectl get deployment' command: %v", st.error());
  }
  // Deployments carry their name and status.conditions where pods do, so the pod reader reads
  // them as well.
  auto deployments = parsePodList(json);
  if (!deployments) return Errorf("unable to parse kubectl json output: %v", deployments.error());
  std::vector<std::string> names;
  for (const Pod& d : *deployments) {
    bool available = std::any_of(d.Conditions.begin(), d.Conditions.end(), [](const PodCondition& c) {
      return c.Type == kAvailable && c.Status == kConditionTrue;
    });
    if (!available) names.push_back(d.Name);
  }
  return names;
}

Result<std::vector<std::string>> KubectlGetResourceNames(const std::string& kind, const std::string& namespace_) {
  JsonText json;
  if (auto st = runJsonQuery({"get", kind, "-n", namespace_, "-o", "json"}, json); !st) {
    return Errorf("error executing 'kubectl get %s' command: %v", kind, st.error());
  }
  auto names = parseOwnedItemNames(json, strfmt::Sprintf("%s/v1alpha1", kOperatorGroup), "ZelvanDeployment");
  if (!names) return Errorf("unable to parse kubectl json output: %v", names.error());
  return names;
}

Status KubectlDeleteResource(const std::string& kind, const std::string& namespace_, const std::string& name,
                             const std::string& dryRun) {
  std::vector<std::string> args{"delete", kind, name, "--ignore-not-found"};
  if (!namespace_.empty()) {
    args.push_back("-n");
    args.push_back(namespace_);
  }
  if (isServerDryRun(dryRun)) args.push_back(kServerDryRunArg);
  process::Command cmd = newCommand("kubectl", std::move(args));
  cmd.SetStdout(process::Output::ParentStderr);
  cmd.SetStderr(process::Output::ParentStderr);
  return cmd.Run();
}

Status PatchZelvanLogger(const std::string& namespace_, const std::string& name, const std::string& dryRun) {
  std::vector<std::string> args{"patch", "DaemonSets", name, "--allow-missing-template-keys=true", "--type=json",
                                kLoggerPatch};
  if (!namespace_.empty()) {
    args.push_back("-n");
    args.push_back(namespace_);
  }
  if (isServerDryRun(dryRun)) args.push_back(kServerDryRunArg);
  process::Command cmd = newCommand("kubectl", std::move(args));
  cmd.SetStdout(process::Output::Discard);
  cmd.SetStderr(process::Output::Discard);
  return cmd.Run();
}

Result<bool> ZelvanLoggerNeedsPatch(const std::string& namespace_, const std::string& name) {
  std::vector<std::string> args{"get", "DaemonSets", name, "--ignore-not-found", kLoggerRevisionPath};
  if (!namespace_.empty()) {
    args.push_back("-n");
    args.push_back(namespace_);
  }
  process::Command cmd = newCommand("kubectl", std::move(args));
  cmd.SetStderr(process::Output::ParentStderr);
  std::string revision;
  if (auto st = cmd.RunCapturingStdout(revision); !st)
    return Errorf("error executing 'kubectl get DaemonSets %s' command: %v", name, st.error());
  return !revision.empty();
}

Result<bool> IstioInstalled() {
  return servesAll(kIstioNetworkingGroup, {"destinationrules", "gateways", "virtualservices"});
}

Result<bool> CertManagerInstalled() {
  return servesAll(kCertManagerGroup, {"certificates", "clusterissuers", "issuers"});
}

Result<bool> ZelvanOperatorsInstalled() {
  return servesAll(kOperatorGroup, {"zelvandatastores", "zelvandeployments", "zelvanenvironments",
                                    "zelvanorganizations", "zelvanroutes", "zelvantelemetries",
                                    "cassandradatareplications"});
}

}  // namespace util
