#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "fake_kubectl_fixture.h"
#include "util/kubectl/kubectl.h"

namespace util {
namespace {

using nlohmann::json;

class Readiness : public testing::FakeKubectl {
 protected:
  // A pod with one condition of each given (type, status, reason); an empty reason is left out.
  static json pod(const std::string& ns, const std::string& name,
                  const std::vector<std::array<std::string, 3>>& conditions, const std::string& phase = "Running") {
    json conds = json::array();
    for (const auto& [type, status, reason] : conditions) {
      json c = {{"type", type}, {"status", status}, {"lastTransitionTime", "2026-12-01T10:00:00Z"}};
      if (!reason.empty()) c["reason"] = reason;
      conds.push_back(c);
    }
    return {{"apiVersion", "v1"},
            {"kind", "Pod"},
            {"metadata", {{"name", name}, {"namespace", ns}}},
            {"spec", {{"containers", json::array({{{"name", "main"}}})}}},
            {"status", {{"conditions", conds}, {"phase", phase}}}};
  }

  // Serves the pods of each namespace; namespaces not named list no pods.
  void Serve(const std::map<std::string, std::vector<json>>& byNamespace, const json& extraRules = json::array()) {
    json rules = extraRules;
    for (const auto& [ns, items] : byNamespace) {
      json list = {{"apiVersion", "v1"}, {"kind", "List"}, {"items", items}};
      rules.push_back({{"prefix", {"get", "pods", "-n", ns}}, {"stdout", list.dump(4)}});
    }
    rules.push_back({{"prefix", {"get", "pods"}}, {"stdout", R"({"apiVersion":"v1","items":[],"kind":"List"})"}});
    Script(rules);
  }

  struct Outcome {
    std::string error;  // empty on success
    std::string stdout_;
    std::string stderr_;
    std::string report;  // what the check handed back as its report
    ReadyCount count;
  };
  Outcome Check(const std::string& ns, const std::string& format, const ReadyWait& wait = {}) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Outcome o;
    auto judged = KubectlCheckReady(ns, format, wait, &o.report);
    o.stdout_ = ::testing::internal::GetCapturedStdout();
    o.stderr_ = ::testing::internal::GetCapturedStderr();
    if (judged) o.count = *judged;
    if (!judged) o.error = judged.error().message;
    return o;
  }
};

TEST_F(Readiness, AsksTheFourNamespacesInOrder) {
  Serve({});
  EXPECT_EQ(Check("zelvan", "").error, "");
  std::vector<std::vector<std::string>> want;
  for (const char* ns : {"cert-manager", "istio-system", "zelvan-system", "zelvan"}) {
    want.push_back({"get", "pods", "-n", ns, "-o", "json"});
  }
  EXPECT_EQ(Argv(), want);
}

TEST_F(Readiness, ConditionRules) {
  json noStatus = pod("zelvan", "no-status", {});
  noStatus.erase("status");
  Serve({{"zelvan",
          {
              pod("zelvan", "ready", {{"Ready", "True", ""}, {"ContainersReady", "True", ""}}),
              pod("zelvan", "job-done", {{"ContainersReady", "False", "PodCompleted"}}),
              pod("zelvan", "crashing", {{"Ready", "False", ""}, {"ContainersReady", "False", "ContainersNotReady"}}),
              pod("zelvan", "unknown", {{"ContainersReady", "Unknown", ""}}),
              // Without a ContainersReady condition: the first condition that is not True
              // explains it, else the phase; only a pod that has run to completion is ready.
              pod("zelvan", "unschedulable", {{"PodScheduled", "False", "Unschedulable"}}, "Pending"),
              pod("zelvan", "only-ready-false", {{"Initialized", "True", ""}, {"Ready", "False", "ContainersNotReady"}}),
              pod("zelvan", "no-reason", {{"PodScheduled", "False", ""}}, "Pending"),
              pod("zelvan", "no-conditions", {}, "Pending"),
              pod("zelvan", "succeeded", {{"Initialized", "True", "PodCompleted"}}, "Succeeded"),
              noStatus,
          }}});
  Outcome console = Check("zelvan", "");
  EXPECT_EQ(console.error,
            R"(one or more pods is not ready: [{"namespace":"zelvan","pod":"crashing","reason":"ContainersNotReady","status":"False"},)"
            R"({"namespace":"zelvan","pod":"unknown","reason":"","status":"Unknown"},)"
            R"({"namespace":"zelvan","pod":"unschedulable","reason":"Unschedulable","status":"False"},)"
            R"({"namespace":"zelvan","pod":"only-ready-false","reason":"ContainersNotReady","status":"False"},)"
            R"({"namespace":"zelvan","pod":"no-reason","reason":"Pending","status":"False"},)"
            R"({"namespace":"zelvan","pod":"no-conditions","reason":"Pending","status":"Unknown"},)"
            R"({"namespace":"zelvan","pod":"no-status","reason":"","status":"Unknown"}])");
  // The table names each pod that is not ready once; without container statuses, by its phase.
  EXPECT_EQ(console.stderr_,
            "NAMESPACE   POD                READY   STATUS    RESTARTS   REASON\n"
            "zelvan      crashing           0/1     Running   0          ContainersNotReady\n"
            "zelvan      unknown            0/1     Running   0          <none>\n"
            "zelvan      unschedulable      0/1     Pending   0          Unschedulable\n"
            "zelvan      only-ready-false   0/1     Running   0          ContainersNotReady\n"
            "zelvan      no-reason          0/1     Pending   0          Pending\n"
            "zelvan      no-conditions      0/1     Pending   0          Pending\n"
            "zelvan      no-status          0/1     <none>    0          <none>\n");
  EXPECT_EQ(console.report, console.stderr_);
  EXPECT_EQ(console.stdout_, "");

  Outcome junit = Check("zelvan", "junit");
  EXPECT_EQ(junit.error, "");
  EXPECT_EQ(junit.stdout_, "");
  EXPECT_EQ(junit.stderr_,
            R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="10" failures="7" name="vorn-internal/zelvan-orvane-setup">)"
            R"(<testcase classname="zelvan" name="crashing" status="False"><error message="ContainersNotReady"/></testcase>)"
            R"(<testcase classname="zelvan" name="unknown" status="Unknown"><error message=""/></testcase>)"
            R"(<testcase classname="zelvan" name="unschedulable" status="False"><error message="Unschedulable"/></testcase>)"
            R"(<testcase classname="zelvan" name="only-ready-false" status="False"><error message="ContainersNotReady"/></testcase>)"
            R"(<testcase classname="zelvan" name="no-reason" status="False"><error message="Pending"/></testcase>)"
            R"(<testcase classname="zelvan" name="no-conditions" status="Unknown"><error message="Pending"/></testcase>)"
            R"(<testcase classname="zelvan" name="no-status" status="Unknown"><error message=""/></testcase>)"
            R"(</testsuite></testsuites>)");
  EXPECT_EQ(junit.report, junit.stderr_);
}

// A container's own state explains a pod whose condition carries no reason, such as a crash
// loop; the pod is counted by its containers and their restarts.
TEST_F(Readiness, TableShowsTheFirstContainerThatIsNotReady) {
  json crashing = pod("zelvan", "crashing", {{"ContainersReady", "False", ""}});
  crashing["spec"]["containers"].push_back({{"name", "proxy"}});
  crashing["status"]["containerStatuses"] = json::array(
      {{{"name", "proxy"}, {"ready", true}, {"restartCount", 2}, {"state", {{"running", json::object()}}}},
       {{"name", "main"},
        {"ready", false},
        {"restartCount", 9},
        {"state", {{"waiting", {{"reason", "CrashLoopBackOff"}}}, {"running", nullptr}}}}});
  json failed = pod("zelvan", "failed", {{"ContainersReady", "False", "ContainersNotReady"}});
  failed["status"]["containerStatuses"] = json::array(
      {{{"name", "main"}, {"ready", false}, {"state", {{"terminated", {{"reason", "OOMKilled"}, {"exitCode", 137}}}}}}});
  json probing = pod("zelvan", "probing", {{"ContainersReady", "False", "ContainersNotReady"}});
  probing["status"]["containerStatuses"] =
      json::array({{{"name", "main"}, {"ready", false}, {"state", {{"running", {{"startedAt", "now"}}}}}}});
  Serve({{"zelvan", {crashing, failed, probing}}});
  Outcome o = Check("zelvan", "");
  EXPECT_EQ(o.stderr_,
            "NAMESPACE   POD        READY   STATUS       RESTARTS   REASON\n"
            "zelvan      crashing   1/2     Waiting      11         CrashLoopBackOff\n"
            "zelvan      failed     0/1     Terminated   0          OOMKilled\n"
            "zelvan      probing    0/1     Running      0          ContainersNotReady\n");
  // The line of records stays as it was: the crash loop's condition has no reason.
  EXPECT_TRUE(o.error.starts_with(
      R"(one or more pods is not ready: [{"namespace":"zelvan","pod":"crashing","reason":"","status":"False"},)"))
      << o.error;
}

TEST_F(Readiness, AllReadyAndNoPods) {
  Serve({{"cert-manager", {pod("cert-manager", "cm", {{"ContainersReady", "True", ""}})}}});
  Outcome some = Check("zelvan", "");
  EXPECT_EQ(some.error, "");
  EXPECT_EQ(some.stderr_, "");

  // Nothing found at all is said, each namespace named once, but is no failure.
  Serve({});
  for (const char* ns : {"zelvan", "istio-system"}) {
    Outcome none = Check(ns, "");
    EXPECT_EQ(none.error, "");
    std::string names = std::string(R"("cert-manager", "istio-system", "zelvan-system")") +
                        (ns == std::string("zelvan") ? R"(, "zelvan")" : "");
    EXPECT_EQ(none.stderr_, "no pods found in namespaces " + names + "\n");
  }
  EXPECT_EQ(Check("zelvan", "junit").stderr_,
            R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="0" failures="0" name="vorn-internal/zelvan-orvane-setup"></testsuite></testsuites>)");
}

TEST_F(Readiness, JunitWithThreeFailingPodsAcrossNamespaces) {
  Serve({
      {"cert-manager", {pod("cert-manager", "a", {{"ContainersReady", "False", "ContainersNotReady"}})}},
      {"istio-system", {pod("istio-system", "b", {{"ContainersReady", "False", "ContainersNotReady"}})}},
      {"zelvan", {pod("zelvan", "c", {{"ContainersReady", "Unknown", ""}})}},
  });
  Outcome o = Check("zelvan", "junit");
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.stdout_, "");
  EXPECT_EQ(o.stderr_,
            R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="3" failures="3" name="vorn-internal/zelvan-orvane-setup">)"
            R"(<testcase classname="cert-manager" name="a" status="False"><error message="ContainersNotReady"/></testcase>)"
            R"(<testcase classname="istio-system" name="b" status="False"><error message="ContainersNotReady"/></testcase>)"
            R"(<testcase classname="zelvan" name="c" status="Unknown"><error message=""/></testcase>)"
            R"(</testsuite></testsuites>)");
}

TEST_F(Readiness, OnlyTheExactFormatJunitSelectsTheReport) {
  Serve({{"zelvan", {pod("zelvan", "x", {{"ContainersReady", "False", "ContainersNotReady"}})}}});
  for (const char* format : {"JUnit", "JUNIT", "junit ", "xml", "json"}) {
    Outcome o = Check("zelvan", format);
    EXPECT_TRUE(o.error.starts_with("one or more pods is not ready: ")) << format;
    EXPECT_TRUE(o.stderr_.starts_with("NAMESPACE ")) << format;
  }
}

TEST_F(Readiness, ConfiguredNamespaceEqualToAFixedOneCountsTwice) {
  Serve({{"zelvan-system", {pod("zelvan-system", "op", {{"ContainersReady", "True", ""}})}}});
  EXPECT_NE(Check("zelvan-system", "junit").stderr_.find(R"(tests="2" failures="0")"), std::string::npos);
  Outcome console = Check("zelvan-system", "");
  EXPECT_EQ(console.count.pods, 2u);
  EXPECT_EQ(console.count.namespaces, 3u);
}

// Rounds go on while something is not ready, one line each, and the last round is reported as
// a single check reports it. The first calls of a namespace are answered by rules with "times".
class ReadinessWait : public Readiness {
 protected:
  static constexpr ReadyWait kShort{std::chrono::seconds(20), std::chrono::milliseconds(10)};
  json notReadyFor(int calls) {
    json list = {{"apiVersion", "v1"},
                 {"kind", "List"},
                 {"items",
                  {pod("zelvan", "zelvan-runtime-0", {{"ContainersReady", "False", "ContainersNotReady"}}),
                   pod("zelvan", "zelvan-runtime-1", {{"ContainersReady", "Unknown", ""}}),
                   pod("zelvan", "zelvan-mart-0", {{"ContainersReady", "True", ""}})}}};
    return json::array({{{"prefix", {"get", "pods", "-n", "zelvan"}}, {"times", calls}, {"stdout", list.dump()}}});
  }
  std::vector<json> readyPods() {
    return {pod("zelvan", "zelvan-runtime-0", {{"ContainersReady", "True", ""}}),
            pod("zelvan", "zelvan-runtime-1", {{"ContainersReady", "True", ""}}),
            pod("zelvan", "zelvan-mart-0", {{"ContainersReady", "True", ""}})};
  }
};

TEST_F(ReadinessWait, UntilEveryPodIsReady) {
  Serve({{"zelvan", readyPods()}, {"istio-system", {pod("istio-system", "gw", {{"ContainersReady", "True", ""}})}}},
        notReadyFor(2));
  for (const char* format : {"", "junit"}) {
    SCOPED_TRACE(format);
    std::filesystem::remove(std::filesystem::path(::getenv("FAKE_KUBECTL_LOG")));
    Outcome o = Check("zelvan", format, kShort);
    EXPECT_EQ(o.error, "");
    const std::string progress = "2 of 4 pods ready; waiting on zelvan/zelvan-runtime-0 (ContainersNotReady) and 1 more\n";
    std::string report = std::string(format).empty() ? ""
                         : R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="4" failures="0" name="vorn-internal/zelvan-orvane-setup"></testsuite></testsuites>)";
    EXPECT_EQ(o.stderr_, progress + progress + report);
    EXPECT_EQ(o.count.pods, 4u);
    EXPECT_EQ(o.count.namespaces, 4u);
    EXPECT_EQ(Argv().size(), 12u);  // three rounds of four namespaces
  }
}

TEST_F(ReadinessWait, TimeUpReportsTheLastRound) {
  Serve({}, notReadyFor(1000));
  const ReadyWait brief{std::chrono::milliseconds(100), std::chrono::milliseconds(30)};
  Outcome console = Check("zelvan", "", brief);
  EXPECT_TRUE(console.error.starts_with(
      R"(one or more pods is not ready: [{"namespace":"zelvan","pod":"zelvan-runtime-0","reason":"ContainersNotReady","status":"False"},)"))
      << console.error;
  // How many rounds fit depends on the machine; each but the last says what it waits on.
  std::size_t rounds = Argv().size() / 4;
  EXPECT_GE(rounds, 1u);
  std::string progress = "1 of 3 pods ready; waiting on zelvan/zelvan-runtime-0 (ContainersNotReady) and 1 more\n";
  std::string lines;
  for (std::size_t i = 1; i < rounds; ++i) lines += progress;
  EXPECT_TRUE(console.stderr_.starts_with(lines + "NAMESPACE ")) << console.stderr_;

  // A wait that ran out fails in the report's form too, the report itself unchanged.
  Outcome junit = Check("zelvan", "junit", brief);
  EXPECT_EQ(junit.error, console.error);
  EXPECT_TRUE(junit.stderr_.ends_with(R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="3" failures="2" )"
                                                 R"(name="vorn-internal/zelvan-orvane-setup"><testcase classname="zelvan" name="zelvan-runtime-0" )"
                                                 R"(status="False"><error message="ContainersNotReady"/></testcase><testcase classname="zelvan" )"
                                                 R"(name="zelvan-runtime-1" status="Unknown"><error message=""/></testcase></testsuite></testsuites>)"
                                                 "\n"))
      << junit.stderr_;
  EXPECT_EQ(junit.report + "\n", junit.stderr_.substr(junit.stderr_.size() - junit.report.size() - 1));
}

// A namespace that cannot be listed is waited for like a pod that is not ready: the first
// rounds fail, a later one lists it.
TEST_F(ReadinessWait, UnlistedNamespaceIsRetried) {
  json failing = json::array({{{"prefix", {"get", "pods", "-n", "cert-manager"}},
                               {"times", 2},
                               {"stderr", "The connection to the server was refused\n"},
                               {"exit", 1}}});
  Serve({{"zelvan", readyPods()}}, failing);
  Outcome o = Check("zelvan", "", kShort);
  EXPECT_EQ(o.error, "");
  const std::string round = "The connection to the server was refused\n"
                            "0 of 0 pods ready; waiting on namespace cert-manager (its pods could not be listed)\n";
  EXPECT_EQ(o.stderr_, round + round);
  EXPECT_EQ(o.count.pods, 3u);

  // Without waiting, the same cluster fails at once.
  std::filesystem::remove(std::filesystem::path(::getenv("FAKE_KUBECTL_LOG")));
  EXPECT_TRUE(Check("zelvan", "").error.starts_with(R"(unable to list the pods of namespace "cert-manager")"));
}

// Pods that were never seen are not called ready. The console form stops at the first
// namespace that cannot be listed; the report judges the others, counts each unlisted
// namespace as a failing test case, ends its line and fails with the first of them.
TEST_F(Readiness, NamespacesThatCannotBeListedFailTheCheck) {
  const json unlisted = json::array({
      {{"prefix", {"get", "pods", "-n", "istio-system"}},
       {"stderr", "E0101 noise\nError from server (Forbidden): pods is forbidden\n\n"},
       {"exit", 1}},
      {{"prefix", {"get", "pods", "-n", "zelvan-system"}}, {"exit", 1}},
  });
  Serve({{"zelvan", {pod("zelvan", "x", {{"ContainersReady", "False", "ContainersNotReady"}})}}}, unlisted);
  const std::string istio =
      "unable to list the pods of namespace \"istio-system\": error executing 'kubectl get pods' command: "
      "exit status 1: Error from server (Forbidden): pods is forbidden";
  const std::string kubectlErr = "E0101 noise\nError from server (Forbidden): pods is forbidden\n\n";

  Outcome console = Check("zelvan", "");
  EXPECT_EQ(console.error, istio);
  EXPECT_EQ(console.stderr_, kubectlErr);
  EXPECT_EQ(Argv().size(), 2u);

  Outcome junit = Check("zelvan", "junit");
  EXPECT_EQ(junit.error, istio);
  EXPECT_EQ(junit.stderr_,
            kubectlErr +
                R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="3" failures="3" name="vorn-internal/zelvan-orvane-setup">)"
                R"(<testcase classname="istio-system" name="list pods" status="Unknown"><error message="error executing &#39;kubectl get pods&#39; command: exit status 1: Error from server (Forbidden): pods is forbidden"/></testcase>)"
                R"(<testcase classname="zelvan-system" name="list pods" status="Unknown"><error message="error executing &#39;kubectl get pods&#39; command: exit status 1"/></testcase>)"
                R"(<testcase classname="zelvan" name="x" status="False"><error message="ContainersNotReady"/></testcase>)"
                "</testsuite></testsuites>\n");
}

// Texts from the cluster are escaped, so no reason can break the report.
TEST_F(Readiness, ReportEscapesXml) {
  Serve({{"zelvan", {pod("zelvan", "p<1>", {{"ContainersReady", "False", "say \"no\" & 'stop'\n\x01"}})}}});
  Outcome o = Check("zelvan", "junit");
  EXPECT_NE(o.stderr_.find(R"(<testcase classname="zelvan" name="p&lt;1&gt;" status="False">)"
                           R"(<error message="say &#34;no&#34; &amp; &#39;stop&#39;&#xA;)"
                           "\xEF\xBF\xBD"
                           R"("/></testcase>)"),
            std::string::npos)
      << o.stderr_;
  Outcome console = Check("zelvan", "");
  EXPECT_NE(console.error.find(R"("pod":"p\u003c1\u003e","reason":"say \"no\" \u0026 'stop'\n\u0001")"), std::string::npos)
      << console.error;
  // In the table, a text that could break the line or the terminal is quoted.
  EXPECT_TRUE(console.stderr_.ends_with(R"(   "say \"no\" & 'stop'\n\x01")" "\n")) << console.stderr_;
}

}  // namespace
}  // namespace util
