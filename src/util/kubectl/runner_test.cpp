#include <gtest/gtest.h>

#include "fake_kubectl_fixture.h"
#include "util/kubectl/kubectl.h"

namespace util {
namespace {

using nlohmann::json;
using Runner = testing::FakeKubectl;
using Args = std::vector<std::string>;

DryRun mode(const std::string& text) { return *ParseDryRun(text); }

TEST_F(Runner, ExecArgumentLists) {
  struct Case {
    std::string verb;
    bool validate;
    std::string dryRun;
    Args want;
  };
  const Case cases[] = {
      {"apply", true, "", {"apply", "-f", "-"}},
      {"apply", false, "", {"apply", "--validate=false", "-f", "-"}},
      {"apply", true, "server", {"apply", "--dry-run=server", "--validate=false", "-f", "-"}},
      {"apply", false, "client", {"apply", "--validate=false", "--dry-run=client", "--validate=false", "-f", "-"}},
      {"apply", true, "false", {"apply", "--dry-run=false", "--validate=false", "-f", "-"}},
      {"apply", true, "none", {"apply", "--dry-run=none", "--validate=false", "-f", "-"}},
      {"delete", true, "", {"delete", "--ignore-not-found", "-f", "-"}},
      {"delete", false, "", {"delete", "--ignore-not-found", "-f", "-"}},
      {"delete", false, "true", {"delete", "--ignore-not-found", "--dry-run=true", "-f", "-"}},
      {"delete", true, "server", {"delete", "--ignore-not-found", "--dry-run=server", "-f", "-"}},
  };
  Answer("");
  const std::string manifest = "kind: A\n---\nkind: B\n";
  for (const auto& c : cases) {
    EXPECT_TRUE(kubectlExec(c.verb, manifest, mode(c.dryRun), false, c.validate)) << c.verb << " " << c.dryRun;
  }
  auto calls = Calls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i]["args"].get<Args>(), cases[i].want) << i;
    EXPECT_EQ(calls[i]["stdin"], manifest) << i;
  }
}

// Under a client-side dry run a kind the cluster does not know excuses a failed run, and its
// line is swallowed, only when kubectl ended by itself and reported nothing else but warnings.
// A run that is not excused is echoed in full and reports the exit reason.
TEST_F(Runner, ExecExcusesUnknownKindsOnlyUnderClientDryRun) {
  const std::string unknownKind = "error: resource mapping not found: no matches for kind \"ZelvanRoute\" in version \"v1\"";
  const std::string notices =
      "W1217 08:53:12.020466    8935 helpers.go:716] --dry-run=true is deprecated\nWarning: v1 is deprecated\n\n";
  const std::string failed = "error applying k8s config via kubectl: exit status 1";
  struct Case {
    std::string dryRun;
    std::string err;
    int exit;
    int signal;  // 0: kubectl exits by itself
    std::string error;
    std::string echoed;
  };
  const Case cases[] = {
      {"true", unknownKind + "\n", 1, 0, "", "route/a created\n"},
      {"client", notices + unknownKind + "\n", 1, 0, "", "route/a created\n" + notices},
      // kubectl follows each unknown kind with a hint that belongs to it.
      {"client", unknownKind + "\nensure CRDs are installed first\n" + unknownKind + "\r\nensure CRDs are installed first\r\n", 1, 0,
       "", "route/a created\nensure CRDs are installed first\nensure CRDs are installed first\n"},
      {"client", "ensure CRDs are installed first\n", 1, 0, failed, "route/a created\nensure CRDs are installed first\n"},
      {"client", unknownKind + "\nerror: other failure\n", 1, 0, failed,
       "route/a created\n" + unknownKind + "\nerror: other failure\n"},
      {"client", unknownKind + "\n", 0, 11, "error applying k8s config via kubectl: signal: segmentation fault",
       "route/a created\n" + unknownKind + "\n"},
      {"client", "error: other failure\n", 1, 0, failed, "route/a created\nerror: other failure\n"},
      // A successful run still hides the lines.
      {"client", unknownKind + "\n", 0, 0, "", "route/a created\n"},
      {"server", unknownKind + "\n", 1, 0, failed, "route/a created\n" + unknownKind + "\n"},
      {"", unknownKind + "\n", 1, 0, failed, "route/a created\n" + unknownKind + "\n"},
  };
  for (const auto& c : cases) {
    json rule = {{"stdout", "route/a created\n"}, {"stderr", c.err}, {"exit", c.exit}};
    if (c.signal) rule["signal"] = c.signal;
    Script(json::array({rule}));
    ::testing::internal::CaptureStderr();
    errors::Status st = kubectlExec("apply", "x: 1\n", mode(c.dryRun), false, true);
    std::string echoed = ::testing::internal::GetCapturedStderr();
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.dryRun << " " << c.err;
    } else {
      ASSERT_FALSE(st) << c.dryRun << " " << c.err;
      // A core dump, where the system keeps one, adds to the signal's text.
      EXPECT_TRUE(st.error().message.starts_with(c.error)) << st.error().message;
    }
    EXPECT_EQ(echoed, c.echoed) << c.dryRun << " " << c.err;
  }
}

// Every spelling kubectl takes decides the same kind of run here as in kubectl, and the
// text itself is what kubectl is given.
TEST(DryRunMode, KubectlsValues) {
  struct Case {
    const char* text;
    DryRunMode mode;
  };
  const Case cases[] = {
      {"", DryRunMode::kNone},        {"none", DryRunMode::kNone},    {"client", DryRunMode::kClient},
      {"server", DryRunMode::kServer}, {"unchanged", DryRunMode::kClient},
      {"1", DryRunMode::kClient},     {"t", DryRunMode::kClient},     {"T", DryRunMode::kClient},
      {"TRUE", DryRunMode::kClient},  {"true", DryRunMode::kClient},  {"True", DryRunMode::kClient},
      {"0", DryRunMode::kNone},       {"f", DryRunMode::kNone},       {"F", DryRunMode::kNone},
      {"FALSE", DryRunMode::kNone},   {"false", DryRunMode::kNone},   {"False", DryRunMode::kNone},
  };
  for (const auto& c : cases) {
    auto parsed = ParseDryRun(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->mode, c.mode) << c.text;
    EXPECT_EQ(parsed->text, c.text);
  }
  for (const char* text : {"clinet", "Client", "SERVER", " server", "tRUE", "yes", "2"}) {
    auto parsed = ParseDryRun(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message,
              std::string("Invalid dry-run value (") + text + "). Must be \"none\", \"server\", or \"client\".");
  }
}

// Standard-output lines come first, then standard-error lines, whatever order kubectl wrote
// them in; CR LF endings lose the CR and a last line without a line feed still counts.
TEST_F(Runner, ExecEchoOrderAndLineEndings) {
  Script(json::array({{{"stdout", "out 1\r\nout 2\r\nout 3"}, {"stderr", "err 1\r\n\r\nerr 2"}, {"stderrFirst", true}}}));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(kubectlExec("apply", "x: 1\n", mode(""), false, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "out 1\nout 2\nout 3\nerr 1\n\nerr 2\n");
}

TEST_F(Runner, ExecPrintsTheManifestBeforeAFailedStart) {
  WithoutKubectl();
  ::testing::internal::CaptureStdout();
  errors::Status st = kubectlExec("apply", "kind: A\n", mode(""), true, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "kind: A\n\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "unable to start kubectl command: exec: \"kubectl\": executable file not found in $PATH");
}

TEST_F(Runner, ExecReportsTheExitReason) {
  Script(json::array({{{"signal", 9}}}));
  errors::Status st = kubectlExec("delete", "x: 1\n", mode(""), false, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "error applying k8s config via kubectl: signal: killed");
}

// kubectl may print megabytes before it reads its input; the runner drains while it writes.
TEST_F(Runner, ExecLargeOutputBeforeInputIsRead) {
  const std::string line(99, 'o');
  Script(json::array({{{"stdin", "after"}, {"stdout", line + "\n"}, {"stdoutRepeat", 100000}}}));
  const std::string manifest(10 * 1000 * 1000, 'm');
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(kubectlExec("apply", manifest, mode(""), false, true));
  std::string echoed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(echoed.size(), 100u * 100000u);
  EXPECT_EQ(echoed.substr(0, 100), line + "\n");
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["stdin"].get<std::string>().size(), manifest.size());
}

TEST_F(Runner, ExecEchoesLongLinesWhole) {
  const std::string longLine(1024 * 1024, 'y');
  Answer(longLine, "tail\n");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(kubectlExec("apply", "x: 1\n", mode(""), false, true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), longLine + "\ntail\n");
}

// kubectl that ends without reading its input: the write fails, but what kubectl said about
// why still reaches the operator.
TEST_F(Runner, ExecKubectlEndsBeforeReadingInput) {
  Script(json::array({{{"stdin", "ignore"}, {"stderr", "error: unknown flag\n"}, {"exit", 1}}}));
  ::testing::internal::CaptureStderr();
  errors::Status st = kubectlExec("apply", std::string(4 * 1024 * 1024, 'm'), mode(""), false, true);
  std::string echoed = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "unable to write stdin to kubectl command: broken pipe");
  EXPECT_EQ(echoed, "error: unknown flag\n");
}

TEST_F(Runner, WaitArgumentsAndDryRun) {
  Answer("deployment.apps/cert-manager condition met\n");
  const std::map<std::string, std::string> args{
      {"-n", "cert-manager"}, {"--for", "condition=Available"}, {"--timeout", "60s"}, {"deployment/cert-manager", ""}};
  EXPECT_TRUE(KubectlWait(args, mode("true")));
  EXPECT_TRUE(KubectlWait(args, mode("client")));
  EXPECT_TRUE(Calls().empty());

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(KubectlWait(args, mode("server")));
  EXPECT_TRUE(KubectlWait({}, mode("")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "deployment.apps/cert-manager condition met\ndeployment.apps/cert-manager condition met\n");
  EXPECT_EQ(Argv(), (std::vector<Args>{
                        {"wait", "--for=condition=Available", "--timeout=60s", "-n=cert-manager", "deployment/cert-manager"},
                        {"wait"},
                    }));
}

// Each attempt is one child with its own verdict, so a caller can retry until kubectl agrees.
TEST_F(Runner, WaitAttempts) {
  Script(json::array({
      {{"times", 2}, {"stderr", "error: timed out waiting for the condition\n"}, {"exit", 1}},
      {{"stdout", "condition met\n"}},
  }));
  std::vector<std::string> outcomes;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    errors::Status st = KubectlWait({{"deployment/a", ""}}, mode(""));
    outcomes.push_back(st ? "ok" : st.error().message);
  }
  std::string echoed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"error applying k8s config via kubectl: exit status 1",
                                                "error applying k8s config via kubectl: exit status 1", "ok"}));
  EXPECT_EQ(echoed,
            "error: timed out waiting for the condition\nerror: timed out waiting for the condition\ncondition met\n");
}

TEST_F(Runner, WaitStartFailure) {
  WithoutKubectl();
  errors::Status st = KubectlWait({{"deployment/a", ""}}, mode("server"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "unable to start kubectl command: exec: \"kubectl\": executable file not found in $PATH");
}

TEST_F(Runner, CurrentContext) {
  struct Case {
    std::string out, err;
    int exit;
    std::string want;
  };
  const Case cases[] = {
      {"kind-zelvan\n", "", 0, "kind-zelvan"},
      {" \t\xc2\xa0gke_p_z_c\xe3\x80\x80\r\n", "", 0, "gke_p_z_c"},
      {"", "error: current-context is not set\n", 1, ""},
      {"ctx\n", "", 1, ""},
  };
  for (const auto& c : cases) {
    Answer(c.out, c.err, c.exit);
    EXPECT_EQ(KubectlCurrentContext(), c.want) << c.out;
  }
  for (const auto& args : Argv()) EXPECT_EQ(args, (Args{"config", "current-context"}));

  WithoutKubectl();
  EXPECT_EQ(KubectlCurrentContext(), "");
}

}  // namespace
}  // namespace util
