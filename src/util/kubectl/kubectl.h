// Everything that runs kubectl: the runner that pipes manifests into apply and delete, waits,
// the cluster queries and small actions, the prerequisite tests and the readiness check.
//
// Every kubectl child is created through one replaceable process factory, so tests can run
// a fake kubectl instead (factory.h). Children run at the same time only where a call says
// so: a stream applied in parts, a stream run started ahead (StreamAhead), and read-only
// questions asked together (QueryBatch, query.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "process/process.h"
#include "strfmt/error.h"
#include "util/kubectl/dry_run.h"
#include "util/kubectl/factory.h"
#include "util/kubectl/kube_json.h"
#include "util/kubectl/query.h"

namespace util {

// A whole-stream run started before the steps that must come first, so that kubectl's own
// start-up overlaps them. kubectl acts on nothing before it has read its input, which it gets
// only when the holder passes the run to kubectlExec with the same verb, dry-run mode and
// validation; a run never passed on is killed with its input unwritten when the holder ends.
// After a signal no run is handed its input, started ahead or not.
struct StreamRun;
class StreamAhead {
 public:
  StreamAhead(const std::string& verb, const DryRun& dryRun, bool validate);
  StreamAhead(StreamAhead&&) noexcept;
  StreamAhead& operator=(StreamAhead&&) = delete;
  StreamAhead(const StreamAhead&) = delete;
  StreamAhead& operator=(const StreamAhead&) = delete;
  ~StreamAhead();

  // The started run when its arguments are args, once; otherwise null.
  std::unique_ptr<StreamRun> take(const std::vector<std::string>& args);

 private:
  std::vector<std::string> args_;
  std::unique_ptr<StreamRun> run_;
};

// Writes manifest and a line feed to standard output, for --print-yaml; fails with "unable to
// print yaml config" when standard output cannot take it.
errors::Status PrintManifest(const std::string& manifest);

// Pipes manifest into `kubectl apply -f -` or `kubectl delete --ignore-not-found -f -`,
// echoes kubectl's output to standard error (standard-output lines first, then standard-error
// lines) and returns kubectl's verdict. With print set, the manifest goes to standard output
// first. Under a client-side dry run, lines naming a kind the cluster does not know are
// swallowed, and excuse a failed run when kubectl exited by itself and reported no other error.
//
// With concurrency N above 1 the stream is cut (see split.h): the prefix goes to one run,
// the body to up to N concurrent runs, each with the same arguments. apply applies the prefix
// first, delete deletes it last. Each concurrent run's output is echoed whole once all have
// ended, in stream order; the first failure in that order fails the call with the text a
// single run gives, followed by " (part I of M)" in the order the runs are made.
//
// ahead, when given, holds a run started for these arguments, which a single run uses.
errors::Status kubectlExec(const std::string& verb, const std::string& manifest, const DryRun& dryRun, bool print,
                           bool validate, int concurrency = 1, StreamAhead* ahead = nullptr);

// The number of concurrent kubectl runs that --concurrency's text asks for, from 1 to 1000.
errors::Result<int> ParseConcurrency(std::string_view text);

// Runs `kubectl wait` with one argument per entry (key=value, or the bare key for an empty
// value); both of kubectl's outputs go to standard error. A client-side dry run runs nothing.
errors::Status KubectlWait(const std::map<std::string, std::string>& args, const DryRun& dryRun);

// The name of kubectl's current context, trimmed; an empty text when kubectl fails. The
// context of the connection options, when set, is the answer and no kubectl runs.
std::string KubectlCurrentContext();

// Pipes manifest into `kubectl diff -f -`, which asks the API server what applying it would
// change. kubectl's standard output (the differences) goes to standard output, its standard
// error to standard error; with print set, the manifest goes to standard output first. True
// when kubectl found differences (exit status 1); any other failure is an error.
errors::Result<bool> KubectlDiff(const std::string& manifest, bool print);

// API groups whose served resources the prerequisite tests look for.
inline constexpr const char* kIstioNetworkingGroup = "networking.istio.io";
inline constexpr const char* kCertManagerGroup = "cert-manager.io";
inline constexpr const char* kOperatorGroup = "zelvan.orvane.io";

// The question whether the cluster serves every resource of an API group, and the judges of
// its answer for Istio's networking group, cert-manager's group and the operators' group.
// Each echoes kubectl's standard error; an error means kubectl could not answer.
Query ServesQuery(const char* group);
errors::Result<bool> IstioInstalled(const QueryOutput& answer);
errors::Result<bool> CertManagerInstalled(const QueryOutput& answer);
errors::Result<bool> ZelvanOperatorsInstalled(const QueryOutput& answer);

// The question after a namespace's phase, and its judge: fails with "unable to validate
// namespace readiness: ..." when kubectl reports the namespace as not found, and with
// "namespace status is Terminating" while it is being deleted. Any other outcome, a failed
// kubectl run included, passes.
Query NamespaceQuery(const std::string& namespace_);
errors::Status CheckNamespace(const QueryOutput& answer);

// The pods of a namespace, in kubectl's order. kubectl's standard error (warnings, for one)
// goes to the program's standard error; only its standard output is read as JSON. When
// kubectl fails, the error ends with the last line kubectl wrote to standard error.
errors::Result<std::vector<Pod>> KubectlGetPods(const std::string& namespace_);
// The names of the deployments of a namespace; an empty list when there are none.
errors::Result<std::vector<std::string>> KubectlGetDeploymentNames(const std::string& namespace_);
// The names of the deployments of a namespace that lack an "Available" condition with the
// status "True".
errors::Result<std::vector<std::string>> KubectlGetUnavailableDeployments(const std::string& namespace_);
// The listing of the resources of a kind in a namespace, and from its answer the names of
// those that an operator ZelvanDeployment owns (an owner reference with apiVersion
// "<operator group>/v1alpha1" and kind "ZelvanDeployment").
Query ResourceNamesQuery(const std::string& kind, const std::string& namespace_);
errors::Result<std::vector<std::string>> OwnedResourceNames(const std::string& kind, const QueryOutput& answer);

// `kubectl delete KIND NAME --ignore-not-found [-n NAMESPACE]`, both outputs to standard error.
// Under the dry-run mode server the API server only checks the deletion ("--dry-run=server");
// callers skip the call under a client-side dry run.
errors::Status KubectlDeleteResource(const std::string& kind, const std::string& namespace_, const std::string& name,
                                     const DryRun& dryRun);
// Removes the revision label from the selector of the logger daemon set; output discarded.
// The dry-run mode counts as for KubectlDeleteResource.
errors::Status PatchZelvanLogger(const std::string& namespace_, const std::string& name, const DryRun& dryRun);
// Whether PatchZelvanLogger would change anything: the daemon set exists and its selector
// holds the revision label. A read-only `kubectl get`; a missing daemon set answers false.
errors::Result<bool> ZelvanLoggerNeedsPatch(const std::string& namespace_, const std::string& name);

// How long the readiness check waits for every pod to become ready, and how often it looks.
inline constexpr std::chrono::seconds kReadyPollInterval{5};
struct ReadyWait {
  std::chrono::milliseconds timeout{0};  // zero or less: judge once
  std::chrono::milliseconds interval = kReadyPollInterval;
};
// What a successful check judged: the pods listed (a namespace listed twice counts its pods
// twice, as the report does) and the distinct namespaces asked.
struct ReadyCount {
  std::size_t pods = 0;
  std::size_t namespaces = 0;
};

// Judges the "ContainersReady" condition of every pod in cert-manager, istio-system,
// zelvan-system and namespace_; a pod without one is ready only when its phase is Succeeded.
// A namespace whose pods cannot be listed fails the check: "unable to list the pods of
// namespace %q: %v". format "junit" writes a JUnit-style report to standard error, with a
// failing test case for each such namespace, and then fails with the first of them (after a
// line feed that ends the report's line) or succeeds. Any other format fails at the first
// such namespace, or with "one or more pods is not ready: <JSON>" when some pod is not
// ready, after a table of those pods on standard error (namespace, pod, ready containers,
// the state and reason of the first container not ready, restarts); when all four
// namespaces hold no pod at all, a line on standard error names them. report, when given,
// receives what was written as the report: the JUnit-style XML, the table, that line, or
// nothing.
//
// With a positive wait.timeout, a round that finds a pod not ready, or a namespace it cannot
// list, is followed by a line on standard error ("3 of 7 pods ready; waiting on ns/pod
// (reason)") and, after wait.interval, by another round, until a round finds everything ready
// or the time is up; the last round is then reported as a single check reports, except that
// a JUnit-style report of pods that are still not ready then fails as the other form does
// (after the line feed). SIGINT, SIGTERM and SIGHUP end the pause between rounds at once
// (process::ReceivedSignal tells).
errors::Result<ReadyCount> KubectlCheckReady(const std::string& namespace_, const std::string& format,
                                     const ReadyWait& wait = {}, std::string* report = nullptr);

}  // namespace util
