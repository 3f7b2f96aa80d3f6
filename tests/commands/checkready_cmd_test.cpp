// check-ready end to end against the fake kubectl: how a wait that runs out of time ends, the
// report written to a file with --output, and the table that explains pods that are not ready.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kEmptyList = R"({"apiVersion":"v1","items":[],"kind":"List"})";

// A pod whose containers have the given statuses; conditions as (type, status, reason).
json pod(const std::string& name, const std::string& phase, const std::vector<std::array<std::string, 3>>& conditions,
         const json& containerStatuses, int containers) {
  json conds = json::array();
  for (const auto& [type, status, reason] : conditions) {
    json c = {{"type", type}, {"status", status}};
    if (!reason.empty()) c["reason"] = reason;
    conds.push_back(c);
  }
  json specContainers = json::array();
  for (int i = 0; i < containers; ++i) specContainers.push_back({{"name", "c" + std::to_string(i)}});
  return {{"metadata", {{"name", name}, {"namespace", "zelvan"}}},
          {"spec", {{"containers", specContainers}}},
          {"status", {{"phase", phase}, {"conditions", conds}, {"containerStatuses", containerStatuses}}}};
}

// A crash loop shows only in the waiting container: the condition has no reason.
const json kCrashing = pod("zelvan-runtime-0", "Running", {{"ContainersReady", "False", ""}},
                           json::array({{{"name", "runtime"},
                                         {"ready", false},
                                         {"restartCount", 7},
                                         {"state", {{"waiting", {{"reason", "CrashLoopBackOff"}, {"message", "back-off"}}}}}},
                                        {{"name", "proxy"}, {"ready", true}, {"restartCount", 0}, {"state", {{"running", json::object()}}}}}),
                           2);
const json kFailed = pod("zelvan-job-x", "Running", {{"ContainersReady", "False", "ContainersNotReady"}},
                         json::array({{{"name", "job"},
                                       {"ready", false},
                                       {"restartCount", 1},
                                       {"state", {{"terminated", {{"reason", "Error"}, {"exitCode", 1}}}}}}}),
                         1);
const json kPending = pod("zelvan-mart-0", "Pending", {{"PodScheduled", "False", "Unschedulable"}}, nullptr, 1);
const json kReady = pod("zelvan-ready-0", "Running", {{"ContainersReady", "True", ""}},
                        json::array({{{"name", "c"}, {"ready", true}, {"restartCount", 0}}}), 1);

const std::string kTable =
    "NAMESPACE   POD                READY   STATUS       RESTARTS   REASON\n"
    "zelvan      zelvan-runtime-0   1/2     Waiting      7          CrashLoopBackOff\n"
    "zelvan      zelvan-job-x       0/1     Terminated   1          Error\n"
    "zelvan      zelvan-mart-0      0/1     Pending      0          Unschedulable\n";
const std::string kNotReady =
    "Error: ready check failed: one or more pods is not ready: ["
    R"({"namespace":"zelvan","pod":"zelvan-runtime-0","reason":"","status":"False"},)"
    R"({"namespace":"zelvan","pod":"zelvan-job-x","reason":"ContainersNotReady","status":"False"},)"
    R"({"namespace":"zelvan","pod":"zelvan-mart-0","reason":"Unschedulable","status":"False"}])"
    "\n";
const std::string kJunitNotReady =
    R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="4" failures="3" name="vorn-internal/zelvan-orvane-setup">)"
    R"(<testcase classname="zelvan" name="zelvan-runtime-0" status="False"><error message=""/></testcase>)"
    R"(<testcase classname="zelvan" name="zelvan-job-x" status="False"><error message="ContainersNotReady"/></testcase>)"
    R"(<testcase classname="zelvan" name="zelvan-mart-0" status="False"><error message="Unschedulable"/></testcase>)"
    R"(</testsuite></testsuites>)";
const std::string kJunitReady =
    R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite tests="1" failures="0" name="vorn-internal/zelvan-orvane-setup"></testsuite></testsuites>)";

class CheckReady : public command_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    write("config/values.yaml", "namespace: zelvan\nk8sCluster:\n  name: test-cluster\n");
    write("overrides.yaml", "");
  }

  // The configured namespace lists pods; the fixed ones list none.
  binary_test::Outcome run(const std::vector<std::string>& args, const json& pods) {
    json list = {{"apiVersion", "v1"}, {"kind", "List"}, {"items", pods}};
    json rules = json::array({{{"prefix", {"get", "pods", "-n", "zelvan"}}, {"stdout", list.dump()}},
                              {{"prefix", {"get", "pods"}}, {"stdout", kEmptyList}}});
    std::vector<command_test::Call> calls;
    return runWithRules(args, rules, calls);
  }
};

const json kNotReadyPods = json::array({kCrashing, kFailed, kPending, kReady});

// A wait that ends with pods still not ready fails in either form; a single JUnit check
// keeps its report's status.
TEST_F(CheckReady, WaitThatRunsOutOfTimeFails) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errEnd;
  };
  const Case cases[] = {
      {{"check-ready", "--format", "junit", "--timeout", "1s"}, 1, kJunitNotReady + "\n" + kNotReady},
      {{"check-ready", "--format", "junit", "--wait", "--timeout=1s"}, 1, kJunitNotReady + "\n" + kNotReady},
      {{"check-ready", "--timeout", "1s"}, 1, kTable + kNotReady},
      {{"check-ready", "--format", "junit"}, 0, kJunitNotReady},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto o = run(c.args, kNotReadyPods);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_TRUE(o.err.ends_with(c.errEnd)) << o.err;
    EXPECT_EQ(o.out, "");
  }
  auto ready = run({"check-ready", "--format", "junit", "--timeout", "1s"}, json::array({kReady}));
  EXPECT_EQ(ready.status, 0) << ready.err;
  EXPECT_TRUE(ready.err.ends_with("overrides.yaml\n" + kJunitReady)) << ready.err;
}

// The not-ready line stays as it was; the table before it names each container's state.
TEST_F(CheckReady, TableExplainsPodsThatAreNotReady) {
  auto o = run({"check-ready"}, kNotReadyPods);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Parsing file: config/values.yaml\nParsing file: overrides.yaml\n" + kTable + kNotReady);
}

// --output writes the report of the chosen form to a file too, whole and ending in a line
// feed, replacing what stood there.
TEST_F(CheckReady, OutputFileHoldsTheReport) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    json pods;
    int status;
    std::string file;
  };
  const Case cases[] = {
      {"console, ready", {"check-ready"}, json::array({kReady}), 0,
       "Checked 1 pod in 4 namespaces.\nAll containers are ready.\n"},
      {"console, no pods", {"check-ready"}, json::array(), 0,
       "no pods found in namespaces \"cert-manager\", \"istio-system\", \"zelvan-system\", \"zelvan\"\n"
       "All containers are ready.\n"},
      {"console, not ready", {"check-ready"}, kNotReadyPods, 1, kTable + kNotReady},
      {"junit, ready", {"check-ready", "--format", "junit"}, json::array({kReady}), 0, kJunitReady + "\n"},
      {"junit, not ready", {"check-ready", "--format", "junit"}, kNotReadyPods, 0, kJunitNotReady + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What stands there is replaced, a link included, whose target stays as it was.
    write("kept", "kept");
    fs::remove(path("report"));
    fs::create_symlink(path("kept"), path("report"));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", "report"});
    auto o = run(args, c.pods);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(binary_test::ReadFile(path("report")), c.file);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("report"))));
    EXPECT_EQ(binary_test::ReadFile(path("kept")), "kept");
    // Standard error is as without the file.
    EXPECT_EQ(o.err, run(c.args, c.pods).err);
  }
}

TEST_F(CheckReady, OutputFileThatCannotBeWritten) {
  auto ready = run({"check-ready", "--output", "no/such/report"}, json::array({kReady}));
  EXPECT_EQ(ready.status, 1);
  EXPECT_TRUE(ready.err.ends_with(
      "All containers are ready.\nError: unable to write the report: open no/such/report: no such file or directory\n"))
      << ready.err;

  // The check's own failure stays the error; the lost file is still said.
  auto notReady = run({"check-ready", "--output", "no/such/report"}, kNotReadyPods);
  EXPECT_EQ(notReady.status, 1);
  EXPECT_TRUE(notReady.err.ends_with(kTable + "unable to write the report: open no/such/report: no such file or "
                                              "directory\n" + kNotReady))
      << notReady.err;
}

}  // namespace
