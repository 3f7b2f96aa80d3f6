// Figures for the kubectl layer, against the fake kubectl of tests/fakekubectl:
//   CheckReady10kPods: KubectlCheckReady judging 10,000 pods listed as `kubectl get pods -o
//     json` prints them (four-space indent, about 95 MB); throughput, and peak memory of this
//     process against the listing's size (goal: at least 300 MB/s, peak under twice the JSON).
//   ParsePodListInMemory / SkipPodListInMemory: the same listing already in memory, read by
//     parsePodList, and passed over whole by the JSON reader's Skip: the reader's own speed,
//     without the pipe and the child process.
//   ExecManifest10MB: one kubectlExec of a 10 MB manifest into a kubectl that reads its input
//     and exits, beside the same child fed from a file with no runner in between; the
//     difference is the runner's overhead (goal: under 20 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "json/reader.h"
#include "util/kubectl/kube_json.h"
#include "util/kubectl/kubectl.h"

extern char** environ;

namespace {

using nlohmann::json;

json realisticPod(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "zelvan-runtime-env-%05d-7d9f8c6b5-x%02dab", i, i % 97);
  const bool ready = i % 10 != 0;
  auto cond = [](const char* type, bool ok, const char* reason) {
    json c = {{"lastProbeTime", nullptr}, {"lastTransitionTime", "2026-12-01T10:00:00Z"},
              {"status", ok ? "True" : "False"}, {"type", type}};
    if (!ok && reason) c["reason"] = reason;
    return c;
  };
  json env = json::array(), mounts = json::array(), volumes = json::array();
  for (int k = 0; k < 4; ++k) {
    env.push_back({{"name", "ENV_VAR_" + std::to_string(k)}, {"value", "value-" + std::to_string(k) + "-xxxxxxxxxxxxxxxxxxxx"}});
  }
  for (int k = 0; k < 5; ++k) {
    mounts.push_back({{"mountPath", "/opt/zelvan/mount" + std::to_string(k)}, {"name", "vol-" + std::to_string(k)}, {"readOnly", true}});
    volumes.push_back({{"name", "vol-" + std::to_string(k)},
                       {"secret", {{"defaultMode", 420}, {"secretName", "zelvan-secret-" + std::to_string(k)}}}});
  }
  std::string hash = std::string(name).substr(0, std::string(name).size() - 6);
  return {
      {"apiVersion", "v1"},
      {"kind", "Pod"},
      {"metadata",
       {{"annotations",
         {{"prometheus.io/port", "7070"},
          {"prometheus.io/scrape", "true"},
          {"sidecar.istio.io/status", R"({"initContainers":["istio-init"],"containers":["istio-proxy"],"volumes":["istio-envoy","istio-data"]})"}}},
        {"creationTimestamp", "2026-12-01T10:00:00Z"},
        {"generateName", hash + "-"},
        {"labels", {{"app", "zelvan-runtime"}, {"env", "test"}, {"org", "acme"}, {"pod-template-hash", "7d9f8c6b5"}}},
        {"name", name},
        {"namespace", "zelvan"},
        {"ownerReferences",
         json::array({{{"apiVersion", "apps/v1"}, {"blockOwnerDeletion", true}, {"controller", true}, {"kind", "ReplicaSet"},
                       {"name", hash}, {"uid", "0b7c6f2e-1234-4bcd-9e8f-abcdef012345"}}})},
        {"resourceVersion", std::to_string(100000 + i)},
        {"uid", "5e1c2a3b-" + std::to_string(i) + "-4c5d-8e9f-0123456789ab"}}},
      {"spec",
       {{"containers",
         json::array({{{"env", env},
                       {"image", "registry.example/zelvan/runtime:1.2.3"},
                       {"imagePullPolicy", "IfNotPresent"},
                       {"livenessProbe",
                        {{"failureThreshold", 12},
                         {"httpGet", {{"path", "/v1/probes/liveness"}, {"port", 7070}, {"scheme", "HTTPS"}}},
                         {"initialDelaySeconds", 0},
                         {"periodSeconds", 5},
                         {"successThreshold", 1},
                         {"timeoutSeconds", 1}}},
                       {"name", "runtime"},
                       {"ports", json::array({{{"containerPort", 8443}, {"name", "https"}, {"protocol", "TCP"}},
                                              {{"containerPort", 7070}, {"name", "metrics"}, {"protocol", "TCP"}}})},
                       {"resources", {{"limits", {{"cpu", "2"}, {"memory", "2Gi"}}}, {"requests", {{"cpu", "500m"}, {"memory", "1Gi"}}}}},
                       {"volumeMounts", mounts}}})},
        {"dnsPolicy", "ClusterFirst"},
        {"enableServiceLinks", true},
        {"nodeName", "node-" + std::to_string(i % 20)},
        {"priority", 0},
        {"restartPolicy", "Always"},
        {"schedulerName", "default-scheduler"},
        {"securityContext", {{"fsGroup", 998}, {"runAsGroup", 998}, {"runAsNonRoot", true}, {"runAsUser", 999}}},
        {"serviceAccount", "zelvan-runtime"},
        {"serviceAccountName", "zelvan-runtime"},
        {"terminationGracePeriodSeconds", 30},
        {"tolerations",
         json::array({{{"effect", "NoExecute"}, {"key", "node.kubernetes.io/not-ready"}, {"operator", "Exists"}, {"tolerationSeconds", 300}},
                      {{"effect", "NoExecute"}, {"key", "node.kubernetes.io/unreachable"}, {"operator", "Exists"}, {"tolerationSeconds", 300}}})},
        {"volumes", volumes}}},
      {"status",
       {{"conditions", json::array({cond("Initialized", true, nullptr), cond("Ready", ready, "ContainersNotReady"),
                                    cond("ContainersReady", ready, "ContainersNotReady"), cond("PodScheduled", true, nullptr)})},
        {"containerStatuses",
         json::array({{{"containerID", "containerd://" + std::string(64, 'a')},
                       {"image", "registry.example/zelvan/runtime:1.2.3"},
                       {"imageID", "registry.example/zelvan/runtime@sha256:" + std::string(64, 'c')},
                       {"lastState", json::object()},
                       {"name", "runtime"},
                       {"ready", ready},
                       {"restartCount", 0},
                       {"started", true},
                       {"state", {{"running", {{"startedAt", "2026-12-01T10:00:05Z"}}}}}}})},
        {"hostIP", "10.0.0.1"},
        {"phase", "Running"},
        {"podIP", "10.1.2.3"},
        {"podIPs", json::array({{{"ip", "10.1.2.3"}}})},
        {"qosClass", "Burstable"},
        {"startTime", "2026-12-01T10:00:00Z"}}}};
}

// Writes the listing pod by pod, as kubectl indents it, so that making it costs little memory.
std::size_t writePodList(const std::string& path, int count) {
  std::ofstream out(path, std::ios::binary);
  out << "{\n    \"apiVersion\": \"v1\",\n    \"items\": [";
  for (int i = 0; i < count; ++i) {
    std::string text = realisticPod(i).dump(4);
    std::string indented = "\n        ";
    for (char c : text) {
      indented += c;
      if (c == '\n') indented += "        ";
    }
    out << (i ? "," : "") << indented;
  }
  out << "\n    ],\n    \"kind\": \"List\",\n    \"metadata\": {\n        \"resourceVersion\": \"\"\n    }\n}\n";
  out.flush();
  return static_cast<std::size_t>(out.tellp());
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  }
  return -1;
}

// Resets the peak resident size so the next reading covers only what follows.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvan-kubectl-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
};

#ifdef FAKE_KUBECTL_PATH
void useFake() {
  util::SetProcessFactory([](std::string, std::vector<std::string> args) {
    return process::Command(FAKE_KUBECTL_PATH, std::move(args));
  });
}
#endif

void CheckReady10kPods(benchmark::State& state) {
#ifndef FAKE_KUBECTL_PATH
  state.SkipWithError("built without the fake kubectl (tests off)");
#else
  Scratch scratch;
  const std::string listing = (scratch.dir / "pods.json").string();
  const std::size_t size = writePodList(listing, 10000);
  json rules = json::array({
      {{"prefix", {"get", "pods", "-n", "zelvan"}}, {"stdoutFile", listing}, {"stdin", "ignore"}},
      {{"prefix", {"get", "pods"}}, {"stdout", R"({"apiVersion":"v1","items":[],"kind":"List"})"}, {"stdin", "ignore"}},
  });
  const std::string script = (scratch.dir / "script.json").string();
  std::ofstream(script) << rules.dump();
  ::setenv("FAKE_KUBECTL_SCRIPT", script.c_str(), 1);
  ::unsetenv("FAKE_KUBECTL_LOG");
  useFake();

  const long baseKb = statusKb("VmRSS:");
  long peakKb = 0;
  for (auto _ : state) {
    resetPeak();
    auto st = util::KubectlCheckReady("zelvan", "");
    peakKb = std::max(peakKb, statusKb("VmHWM:"));
    if (st || st.error().message.find("zelvan-runtime-env-09990") == std::string::npos) {
      state.SkipWithError("the check did not judge the listing");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["json_MB"] = static_cast<double>(size) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peakKb) * 1024 / 1e6;
  state.counters["peak_over_base_MB"] = static_cast<double>(peakKb - baseKb) * 1024 / 1e6;
  state.counters["peak_per_json"] = static_cast<double>(peakKb) * 1024 / static_cast<double>(size);
  util::SetProcessFactory({});
  ::unsetenv("FAKE_KUBECTL_SCRIPT");
#endif
}
BENCHMARK(CheckReady10kPods)->Unit(benchmark::kMillisecond)->Iterations(5);

// The 10,000-pod listing, written once and read back into memory.
const std::string& podListing() {
  static const std::string* text = [] {
    Scratch scratch;
    const std::string path = (scratch.dir / "pods.json").string();
    writePodList(path, 10000);
    std::ifstream in(path, std::ios::binary);
    return new std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return *text;
}

void ParsePodListInMemory(benchmark::State& state) {
  const std::string& text = podListing();
  for (auto _ : state) {
    auto pods = util::parsePodList(text);
    if (!pods || pods->size() != 10000) {
      state.SkipWithError("the listing did not parse");
      break;
    }
    benchmark::DoNotOptimize(pods->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParsePodListInMemory)->Unit(benchmark::kMillisecond);

void SkipPodListInMemory(benchmark::State& state) {
  const std::string& text = podListing();
  for (auto _ : state) {
    ::json::Reader r(text);
    if (!r.Skip() || !r.Finish()) {
      state.SkipWithError("the listing did not pass");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SkipPodListInMemory)->Unit(benchmark::kMillisecond);

void ExecManifest10MB(benchmark::State& state) {
#ifndef FAKE_KUBECTL_PATH
  state.SkipWithError("built without the fake kubectl (tests off)");
#else
  Scratch scratch;
  std::string manifest;
  while (manifest.size() < 10 * 1000 * 1000) manifest += "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: x\n---\n";
  const std::string file = (scratch.dir / "manifest.yaml").string();
  std::ofstream(file, std::ios::binary) << manifest;
  ::unsetenv("FAKE_KUBECTL_SCRIPT");
  ::unsetenv("FAKE_KUBECTL_LOG");
  useFake();

  // The child alone: the same program reading the same bytes from a file.
  auto childAlone = [&] {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, file.c_str(), O_RDONLY, 0);
    char* argv[] = {const_cast<char*>(FAKE_KUBECTL_PATH), const_cast<char*>("apply"), const_cast<char*>("-f"),
                    const_cast<char*>("-"), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, FAKE_KUBECTL_PATH, &fa, nullptr, argv, environ) == 0) {
      int st;
      waitpid(pid, &st, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
  };

  using clock = std::chrono::steady_clock;
  double execMs = 0, aloneMs = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    errors::Status st = util::kubectlExec("apply", manifest, util::DryRun{}, false, true);
    auto t1 = clock::now();
    childAlone();
    auto t2 = clock::now();
    if (!st) {
      state.SkipWithError(st.error().message.c_str());
      break;
    }
    execMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
    aloneMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["exec_ms"] = execMs / n;
  state.counters["child_alone_ms"] = aloneMs / n;
  state.counters["overhead_ms"] = (execMs - aloneMs) / n;
  util::SetProcessFactory({});
#endif
}
BENCHMARK(ExecManifest10MB)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
