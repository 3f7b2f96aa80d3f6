// SIGINT, SIGTERM and SIGHUP sent to zelvanctl while a kubectl child runs: the child gets the
// signal and is awaited, zelvanctl adds one line to standard error and ends with 128+signal,
// and no kubectl process is left behind. The fake kubectl sleeps in the call under test and
// writes its process id to a file, which tells the test when to send the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr auto kStartLimit = std::chrono::seconds(20);

class Signals : public command_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    write("config/values.yaml", "namespace: zelvan\nk8sCluster:\n  name: test-cluster\nenvs:\n  - name: test\n");
    write("overrides.yaml", "k8sCluster:\n  name: test-cluster\n");
    write("templates/zelvan-organization.yaml", "kind: Org\n");
    write("templates/zelvan-environments.yaml", "kind: Env\n---\nkind: Env\n");
    write("plugins/zelvan-operators/zelvan-operators-init.yaml", "kind: OpInit\n");
    write("plugins/zelvan-operators/zelvan-operators.yaml", "kind: Operator\n");
  }

  // A cluster that answers everything at once, except the call starting with slow, which
  // sleeps far longer than any test runs.
  void script(const std::vector<std::string>& slow) {
    const std::string groups =
        "networking.istio.io: destinationrules.networking.istio.io gateways.networking.istio.io "
        "virtualservices.networking.istio.io certificates.cert-manager.io clusterissuers.cert-manager.io "
        "issuers.cert-manager.io zelvandatastores.zelvan.orvane.io zelvandeployments.zelvan.orvane.io "
        "zelvanenvironments.zelvan.orvane.io zelvanorganizations.zelvan.orvane.io zelvanroutes.zelvan.orvane.io "
        "zelvantelemetries.zelvan.orvane.io cassandradatareplications.zelvan.orvane.io\n";
    const char* list = R"({"apiVersion":"v1","kind":"List","items":[{"metadata":{"name":"cert-manager"}}]})";
    json rules = json::array({
        {{"prefix", slow}, {"pidFile", path("kubectl.pid")}, {"sleep", 600}},
        {{"prefix", {"api-resources"}}, {"stdout", groups}},
        {{"prefix", {"get", "ns"}}, {"stdout", "'Active'"}},
        {{"prefix", {"get", "deployments"}}, {"stdout", list}},
        {{"prefix", {"get"}}, {"stdout", R"({"apiVersion":"v1","items":[],"kind":"List"})"}},
        {{"prefix", json::array()}, {"stdout", "ok\n"}},
    });
    write("script.json", rules.dump());
  }

  pid_t start(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
    std::vector<std::string> argvText{binary_test::ZelvanctlPath()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [name, value] : fakeKubectlEnv()) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argvText[0].c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
  }

  // The process id of the sleeping kubectl, once it is asleep; -1 when it never got there.
  pid_t sleepingKubectl(pid_t zelvanctl) {
    auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
      std::ifstream in(path("kubectl.pid"));
      pid_t pid = -1;
      if (in >> pid) return pid;
      if (::waitpid(zelvanctl, nullptr, WNOHANG) == zelvanctl) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
};

TEST_F(Signals, KubectlIsStoppedAndAwaitedAndTheStatusNamesTheSignal) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> slow;  // the kubectl call that is running when the signal comes
  };
  const Case cases[] = {
      {{"check-ready"}, {"get", "pods"}},  // standard output piped, input empty
      {{"apply"}, {"apply"}},              // manifest piped in
      {{"init"}, {"wait"}},                // no pipes: both outputs go to zelvanctl's standard error
      // Children running side by side: the queries asked at once, the parts of a stream.
      {{"apply"}, {"api-resources", "--api-group=zelvan.orvane.io"}},
      {{"apply", "--concurrency", "3"}, {"apply"}},
  };
  for (const auto& c : cases) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(c.command[0] + " " + strsignal(sig));
      fs::remove(path("kubectl.pid"));
      script(c.slow);
      pid_t zelvanctl = start(c.command);
      ASSERT_GT(zelvanctl, 0);
      pid_t kubectl = sleepingKubectl(zelvanctl);
      ASSERT_GT(kubectl, 0) << binary_test::ReadFile(path("err"));
      std::string before = binary_test::ReadFile(path("err"));

      ASSERT_EQ(::kill(zelvanctl, sig), 0);
      int ws = 0;
      ASSERT_EQ(::waitpid(zelvanctl, &ws, 0), zelvanctl);
      bool kubectlLeft = ::kill(kubectl, 0) == 0;
      if (kubectlLeft) ::kill(kubectl, SIGKILL);

      EXPECT_FALSE(kubectlLeft);
      ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
      EXPECT_EQ(WEXITSTATUS(ws), 128 + sig);
      std::string err = binary_test::ReadFile(path("err"));
      ASSERT_TRUE(err.starts_with(before)) << err;
      std::string text = strsignal(sig);
      text[0] = static_cast<char>(std::tolower(text[0]));
      EXPECT_EQ(err.substr(before.size()), "Error: interrupted by signal: " + text + "\n");
      EXPECT_EQ(binary_test::ReadFile(path("out")), "");
    }
  }
}

// A signal ignored when zelvanctl starts (nohup's SIGHUP, SIGINT in a script's background
// job) stays ignored: the run goes on to the end and kubectl receives the whole stream.
TEST_F(Signals, SignalIgnoredAtStartChangesNothing) {
  for (int sig : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(path("kubectl.pid"));
    fs::remove(path("kubectl.log"));
    script({"nothing-is-this-slow"});
    // The namespace check answers slowly, so that the signal comes while it runs.
    json rules = json::parse(binary_test::ReadFile(path("script.json")));
    json slowNamespace = {{"prefix", {"get", "ns"}}, {"pidFile", path("kubectl.pid")}, {"sleepMs", 500},
                          {"stdout", "'Active'"}};
    rules.insert(rules.begin(), slowNamespace);
    write("script.json", rules.dump());
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(sig, &ignore, &saved), 0);
    pid_t zelvanctl = start({"apply", "--org"});
    sigaction(sig, &saved, nullptr);
    ASSERT_GT(zelvanctl, 0);
    ASSERT_GT(sleepingKubectl(zelvanctl), 0) << binary_test::ReadFile(path("err"));
    ASSERT_EQ(::kill(zelvanctl, sig), 0);
    int ws = 0;
    ASSERT_EQ(::waitpid(zelvanctl, &ws, 0), zelvanctl);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0) << binary_test::ReadFile(path("err"));
    std::string log = binary_test::ReadFile(path("kubectl.log"));
    EXPECT_NE(log.find("kind: Org"), std::string::npos) << log;
  }
}

// Between two rounds of check-ready --wait no child runs: the pause ends at once.
TEST_F(Signals, WaitingCheckReadyEndsAtOnce) {
  const char* notReady =
      R"({"apiVersion":"v1","kind":"List","items":[{"metadata":{"name":"p","namespace":"zelvan"},)"
      R"("status":{"phase":"Running","conditions":[{"type":"ContainersReady","status":"False","reason":"X"}]}}]})";
  write("script.json", json::array({{{"prefix", {"get", "pods"}}, {"stdout", notReady}}}).dump());
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    pid_t zelvanctl = start({"check-ready", "--wait"});
    ASSERT_GT(zelvanctl, 0);
    auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (binary_test::ReadFile(path("err")).find("waiting on zelvan/p (X)") == std::string::npos &&
           std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(zelvanctl, sig), 0);
    int ws = 0;
    ASSERT_EQ(::waitpid(zelvanctl, &ws, 0), zelvanctl);
    // Far below the pause between rounds; generous for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(4));
    ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
    EXPECT_EQ(WEXITSTATUS(ws), 128 + sig);
    std::string text = strsignal(sig);
    text[0] = static_cast<char>(std::tolower(text[0]));
    EXPECT_TRUE(binary_test::ReadFile(path("err")).ends_with("Error: interrupted by signal: " + text + "\n"))
        << binary_test::ReadFile(path("err"));
  }
}

}  // namespace
