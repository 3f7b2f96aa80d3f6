// Small questions to the cluster and small changes to it, one kubectl run each.
#include <algorithm>
#include <utility>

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

// Runs a query whose standard output is JSON text; kubectl's standard error is echoed, and
// also kept in errText when one is given. Reading both together would turn any kubectl
// warning into a parse failure.
errors::Status runJsonQuery(std::vector<std::string> args, std::string& json, std::string* errText = nullptr) {
  QueryOutput output = RunQuery(Query{std::move(args)});
  writeStderr(output.err);
  if (errText) *errText = std::move(output.err);
  json = std::move(output.out);
  return output.status;
}

// Reads the answer of a listing with parse, after echoing kubectl's standard error. A failed
// run names the kind of object that was asked for.
template <class Parse>
auto readListing(const QueryOutput& answer, std::string_view kind, Parse&& parse)
    -> decltype(parse(std::string_view())) {
  writeStderr(answer.err);
  if (!answer.status) return errors::Errorf("error executing 'kubectl get %s' command: %v", kind, answer.status.error());
  auto parsed = parse(std::string_view(answer.out));
  if (!parsed) return errors::Errorf("unable to parse kubectl json output: %v", parsed.error());
  return parsed;
}

std::vector<std::string> deploymentsQuery(const std::string& namespace_) {
  return {"get", "deployments", "-n", namespace_, "-o", "json"};
}

// Adds "-n namespace_" to args unless the namespace is empty.
void addNamespace(std::vector<std::string>& args, const std::string& namespace_) {
  if (namespace_.empty()) return;
  args.push_back("-n");
  args.push_back(namespace_);
}

// Runs a change in namespace_, asking the server to run it dry for a server-side dry run;
// both of kubectl's outputs go to output.
errors::Status runChange(std::vector<std::string> args, const std::string& namespace_, const DryRun& dryRun,
                         process::Output output) {
  addNamespace(args, namespace_);
  if (dryRun.server()) args.push_back(kServerDryRunArg);
  process::Command cmd = newCommand("kubectl", std::move(args));
  cmd.SetStdout(output);
  cmd.SetStderr(output);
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

errors::Result<bool> servesAll(const QueryOutput& answer, const char* group, std::initializer_list<const char*> plurals) {
  writeStderr(answer.err);
  if (!answer.status) return std::unexpected(answer.status.error());
  // Containment, not line equality: kubectl prints plural.group one per line.
  for (const char* plural : plurals) {
    if (answer.out.find(strfmt::Sprintf("%s.%s", plural, group)) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

Query ServesQuery(const char* group) {
  return Query{{"api-resources", strfmt::Sprintf("--api-group=%s", group), "-o=name"}};
}

Query NamespaceQuery(const std::string& namespace_) {
  return Query{{"get", "ns", namespace_, "-o", "jsonpath='{.status.phase}'"}, /*combined=*/true};
}

Query ResourceNamesQuery(const std::string& kind, const std::string& namespace_) {
  return Query{{"get", kind, "-n", namespace_, "-o", "json"}};
}

errors::Status CheckNamespace(const QueryOutput& answer) {
  const errors::Status& st = answer.status;
  const std::string& out = answer.out;
  if (out.find("NotFound") != std::string::npos) {
    return errors::Errorf("unable to validate namespace readiness: %v: %s", st ? std::string("<nil>") : st.error().message,
                  out);
  }
  if (out.find("Terminating") != std::string::npos) return errors::Fail("namespace status is Terminating");
  return {};
}

errors::Result<std::vector<Pod>> KubectlGetPods(const std::string& namespace_) {
  std::string json;
  std::string errText;
  if (auto st = runJsonQuery({"get", "pods", "-n", namespace_, "-o", "json"}, json, &errText); !st) {
    std::string_view message = lastLine(errText);
    if (message.empty()) return errors::Errorf("error executing 'kubectl get pods' command: %v", st.error());
    return errors::Errorf("error executing 'kubectl get pods' command: %v: %s", st.error(), message);
  }
  auto pods = parsePodList(json);
  if (!pods) return errors::Errorf("unable to parse kubectl json output: %v", pods.error());
  return pods;
}

errors::Result<std::vector<std::string>> KubectlGetDeploymentNames(const std::string& namespace_) {
  return readListing(RunQuery(Query{deploymentsQuery(namespace_)}), "deployment", parseItemNames);
}

errors::Result<std::vector<std::string>> KubectlGetUnavailableDeployments(const std::string& namespace_) {
  // Deployments carry their name and status.conditions where pods do, so the pod reader reads
  // them as well.
  auto deployments = readListing(RunQuery(Query{deploymentsQuery(namespace_)}), "deployment", parsePodList);
  if (!deployments) return std::unexpected(deployments.error());
  std::vector<std::string> names;
  for (const Pod& d : *deployments) {
    bool available = std::any_of(d.Conditions.begin(), d.Conditions.end(), [](const PodCondition& c) {
      return c.Type == kAvailable && c.Status == kConditionTrue;
    });
    if (!available) names.push_back(d.Name);
  }
  return names;
}

errors::Result<std::vector<std::string>> OwnedResourceNames(const std::string& kind, const QueryOutput& answer) {
  const std::string owner = strfmt::Sprintf("%s/v1alpha1", kOperatorGroup);
  return readListing(answer, kind,
                     [&](std::string_view json) { return parseOwnedItemNames(json, owner, "ZelvanDeployment"); });
}

errors::Status KubectlDeleteResource(const std::string& kind, const std::string& namespace_, const std::string& name,
                                     const DryRun& dryRun) {
  return runChange({"delete", kind, name, "--ignore-not-found"}, namespace_, dryRun, process::Output::ParentStderr);
}

errors::Status PatchZelvanLogger(const std::string& namespace_, const std::string& name, const DryRun& dryRun) {
  return runChange({"patch", "DaemonSets", name, "--allow-missing-template-keys=true", "--type=json", kLoggerPatch},
                   namespace_, dryRun, process::Output::Discard);
}

errors::Result<bool> ZelvanLoggerNeedsPatch(const std::string& namespace_, const std::string& name) {
  std::vector<std::string> args{"get", "DaemonSets", name, "--ignore-not-found", kLoggerRevisionPath};
  addNamespace(args, namespace_);
  process::Command cmd = newCommand("kubectl", std::move(args));
  cmd.SetStderr(process::Output::ParentStderr);
  std::string revision;
  if (auto st = cmd.RunCapturingStdout(revision); !st)
    return errors::Errorf("error executing 'kubectl get DaemonSets %s' command: %v", name, st.error());
  return !revision.empty();
}

errors::Result<bool> IstioInstalled(const QueryOutput& answer) {
  return servesAll(answer, kIstioNetworkingGroup, {"destinationrules", "gateways", "virtualservices"});
}

errors::Result<bool> CertManagerInstalled(const QueryOutput& answer) {
  return servesAll(answer, kCertManagerGroup, {"certificates", "clusterissuers", "issuers"});
}

errors::Result<bool> ZelvanOperatorsInstalled(const QueryOutput& answer) {
  return servesAll(answer, kOperatorGroup, {"zelvandatastores", "zelvandeployments", "zelvanenvironments",
                                    "zelvanorganizations", "zelvanroutes", "zelvantelemetries",
                                    "cassandradatareplications"});
}

}  // namespace util
