// status --drift as an operator runs it: zelvanctl in a scratch directory, the fake kubectl
// answering the records listing and one `kubectl diff` per scope, told apart by the recorded
// stream it reads. Checks which scopes are diffed and with what, the DRIFT column and field,
// that no difference reaches standard output, and the exit statuses.
#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "records_fixture.h"
#include "release/secret.h"
#include "scratch_dir.h"

namespace {

using command_test::Call;
using nlohmann::json;
using release::Record;
using release::Scope;
using release::ScopeKind;
using records_test::kTest;
using records_test::ListOf;
using records_test::SecretOf;

// A value that only a difference kubectl printed would carry to standard output.
const std::string kLeak = "hunter2-from-the-diff";

// The stream recorded for a scope: a ConfigMap named after it, so each diff run can be told
// apart by its input.
std::string streamOf(const std::string& name) {
  return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm-" + name + "\n  namespace: zelvan\ndata:\n  a: b\n";
}

Record recordOf(Scope scope, std::int64_t revision, const std::string& name) {
  return records_test::StoredRecord(std::move(scope), revision, streamOf(name));
}


// How the fake's kubectl diff answers for one recorded stream.
struct DiffAnswer {
  std::string name;  // the stream's streamOf name
  int exit = 0;
  std::string stderr_;
  int signal = 0;  // ends the fake by this signal instead
};

const Scope kProd{ScopeKind::Env, "prod"};
const Scope kOrg{ScopeKind::Org, ""};

class Drift : public command_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    writeEnvs({"test", "prod"});
    write("overrides.yaml", "k8sCluster:\n  name: lab\n");
    write("templates/zelvan-virtualhosts.yaml", "kind: Settings\n");
  }

  void writeEnvs(const std::vector<std::string>& envs) {
    std::string values = "namespace: zelvan\nk8sCluster:\n  name: lab\nenvs:\n";
    for (const std::string& e : envs) values += "  - name: " + e + "\n";
    write("config/values.yaml", values);
  }

  // Runs zelvanctl with `get secrets` answered by answer and each diff as diffs say; a diff of
  // any other stream fails the fake with status 97. The calls land in calls_.
  binary_test::Outcome run(const std::vector<std::string>& args, const std::string& answer,
                           const std::vector<DiffAnswer>& diffs) {
    json rules = json::array({{{"prefix", {"get", "secrets"}}, {"stdout", answer}}});
    for (const DiffAnswer& d : diffs)
      rules.push_back({{"args", {"diff", "-f", "-"}},
                       {"stdinContains", "name: cm-" + d.name + "\n"},
                       // What kubectl diff prints: the differences, secret values and all.
                       {"stdout", d.exit == 1 ? "-  password: " + kLeak + "\n" : ""},
                       {"stderr", d.stderr_},
                       {"exit", d.exit}});
    for (std::size_t i = 0; i < diffs.size(); ++i)
      if (diffs[i].signal) rules[i + 1]["signal"] = diffs[i].signal;
    return runWithRules(args, rules, calls_);
  }
  // The diff runs made, as "ARGS <- NAME" (the stream's name), sorted: they run side by side.
  std::vector<std::string> diffRuns() const {
    std::vector<std::string> out;
    for (const Call& c : calls_) {
      if (c.args.find("get secrets") != std::string::npos) continue;
      std::size_t at = c.input.find("name: cm-");
      std::string name = at == std::string::npos ? "?" : c.input.substr(at + 9, c.input.find('\n', at) - at - 9);
      out.push_back(c.args + " <- " + name);
      if (at != std::string::npos) {
        EXPECT_EQ(c.input, streamOf(name)) << "the recorded stream, as recorded";
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<Call> calls_;
};

TEST_F(Drift, DiffsEachLastDeployedRecordAndShowsTheColumn) {
  Record failed = recordOf(kOrg, 2, "org-failed");
  failed.status = release::RecordStatus::Failed;
  failed.error = "unable to apply: exit status 1";
  Record gone = recordOf({ScopeKind::Env, "old"}, 1, "old");
  // test's newest record is the one diffed, not the older one.
  const std::string answer = ListOf({SecretOf(recordOf(kTest, 1, "test-v1")), SecretOf(recordOf(kTest, 2, "test")),
                                      SecretOf(recordOf(kProd, 1, "prod")), SecretOf(recordOf(kOrg, 1, "org")),
                                      SecretOf(failed), SecretOf(gone)});
  auto o = run({"status", "--drift"}, answer, {{"test", 0}, {"prod", 1}, {"old", 0}});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(diffRuns(), (std::vector<std::string>{"diff -f - <- old", "diff -f - <- prod", "diff -f - <- test"}))
      << "the failed org run and the scopes never applied are not diffed";
  EXPECT_EQ(o.out,
            "SCOPE                   REVISION   STATUS          APPLIED                VERSION   OBJECTS   DRIFT     NOTE\n"
            "init                    -          not installed   <none>                 <none>    -         -\n"
            "org                     2          failed          2026-12-17T18:00:00Z   0.1.0     1         -         "
            "unable to apply: exit status 1\n"
            "env test                2          deployed        2026-12-17T18:00:00Z   0.1.0     1         in sync\n"
            "env prod                1          deployed        2026-12-17T18:00:00Z   0.1.0     1         drifted\n"
            "datastore               -          not installed   <none>                 <none>    -         -\n"
            "telemetry               -          not installed   <none>                 <none>    -         -\n"
            "settings virtualhosts   -          not installed   <none>                 <none>    -         -\n"
            "env old                 1          deployed        2026-12-17T18:00:00Z   0.1.0     1         in sync   "
            "not in configuration; remove with: zelvanctl apply --all-envs --prune\n");
  EXPECT_EQ(o.out.find(kLeak), std::string::npos);
  EXPECT_EQ(o.err.find(kLeak), std::string::npos);

  // Without the flag: no diff, and the output as it always was.
  auto plain = run({"status", "-o", "json"}, answer, {});
  EXPECT_EQ(plain.status, 1) << "the failed org run" << plain.err;
  EXPECT_TRUE(diffRuns().empty());
  EXPECT_EQ(plain.out.find("drift"), std::string::npos) << plain.out;
}

TEST_F(Drift, ExitStatusAndField) {
  const std::string answer = ListOf({SecretOf(recordOf(kTest, 1, "test")), SecretOf(recordOf(kProd, 1, "prod"))});
  const std::string refused = "error: unable to recognize \"STDIN\": no matches for kind \"ZelvanEnvironment\"\n";
  struct Case {
    std::string what;
    std::vector<DiffAnswer> diffs;
    int status;
    std::string testDrift, prodDrift, prodNote;
  };
  const Case cases[] = {
      {"nothing drifted", {{"test", 0}, {"prod", 0}}, 0, "in sync", "in sync", ""},
      {"one drifted", {{"test", 0}, {"prod", 1}}, 1, "in sync", "drifted", ""},
      {"a diff that cannot run is no answer",
       {{"test", 0}, {"prod", 2, "some warning\n" + refused}},
       2,
       "in sync",
       "unknown",
       "kubectl diff: exit status 2: " + refused.substr(0, refused.size() - 1)},
      {"and outweighs a drift", {{"test", 1}, {"prod", 3}}, 2, "drifted", "unknown", "kubectl diff: exit status 3"},
      {"kubectl ended by a signal", {{"test", 0}, {"prod", 0, "", SIGKILL}}, 2, "in sync", "unknown",
       "kubectl diff: signal: killed"},
  };
  for (const Case& c : cases) {
    auto o = run({"status", "--drift", "-o", "json"}, answer, c.diffs);
    EXPECT_EQ(o.status, c.status) << c.what << ": " << o.err;
    EXPECT_EQ(o.err.find("Error"), std::string::npos) << c.what << ": the table tells, no message: " << o.err;
    json rows = json::parse(o.out);
    ASSERT_EQ(rows.size(), 7u) << c.what;
    EXPECT_EQ(rows[0]["scope"], "init");
    EXPECT_EQ(rows[0]["drift"], nullptr) << c.what << ": not installed, not diffed";
    EXPECT_EQ(rows[2]["scope"], "env test");
    EXPECT_EQ(rows[2]["drift"], c.testDrift) << c.what;
    EXPECT_EQ(rows[3]["drift"], c.prodDrift) << c.what;
    if (!c.prodNote.empty()) {
      EXPECT_EQ(rows[3]["note"], c.prodNote) << c.what;
    }
  }
}

TEST_F(Drift, ManyEnvironmentsEachGetTheirOwnAnswer) {
  // More environments than run at once: each answer lands on its own row.
  std::vector<std::string> envs;
  std::vector<json> secrets;
  std::vector<DiffAnswer> diffs;
  for (int i = 0; i < 19; ++i) {
    std::string name = "e" + std::to_string(i);
    envs.push_back(name);
    secrets.push_back(SecretOf(recordOf({ScopeKind::Env, name}, 1, name)));
    diffs.push_back({name, i % 3 == 0 ? 1 : 0});
  }
  writeEnvs(envs);
  auto o = run({"status", "--drift", "-o", "json"}, ListOf(secrets), diffs);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(diffRuns().size(), envs.size());
  json rows = json::parse(o.out);
  for (const json& row : rows) {
    if (row["kind"] != "env") continue;
    int i = std::stoi(row["name"].get<std::string>().substr(1));
    EXPECT_EQ(row["drift"], i % 3 == 0 ? "drifted" : "in sync") << row.dump();
  }
}

TEST_F(Drift, DiffsTheChosenClusterAndFailuresAreNoAnswer) {
  const std::string answer = ListOf({SecretOf(recordOf(kTest, 1, "test"))});
  auto o = run({"status", "--drift", "--kubeconfig", "/k/config", "--context", "lab"}, answer, {{"test", 0}});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].args, "--kubeconfig=/k/config --context=lab diff -f -");

  // A listing that fails is no "nothing drifted" either, nor a drift.
  write("script.json",
        json::array({{{"prefix", {"get", "secrets"}}, {"stderr", "Unauthorized\n"}, {"exit", 1}}}).dump());
  auto denied = binary_test::Run({"status", "--drift"}, binary_test::Options{.workdir = dir_, .env = fakeKubectlEnv()});
  EXPECT_EQ(denied.status, 2) << denied.err;
  EXPECT_TRUE(denied.err.ends_with("Error: unable to list the release records: exit status 1: Unauthorized\n"))
      << denied.err;
  auto plain = binary_test::Run({"status"}, binary_test::Options{.workdir = dir_, .env = fakeKubectlEnv()});
  EXPECT_EQ(plain.status, 1) << "without --drift, as it always was";
}

TEST_F(Drift, InitIsComparedWithoutTheInstallJobItDeletes) {
  // init deletes the operators' install job once it has run, so a cluster that init left
  // healthy never holds it: comparing it would report every installation as drifted.
  const std::string job =
      "apiVersion: batch/v1\nkind: Job\nmetadata:\n  name: zelvan-resources-install\n  namespace: zelvan-system\n"
      "spec:\n  backoffLimit: 5\n";
  const std::string otherJob =
      "apiVersion: batch/v1\nkind: Job\nmetadata:\n  name: zelvan-resources-install\n  namespace: elsewhere\n";
  Record init = recordOf({ScopeKind::Init, ""}, 1, "init");
  init.stream = streamOf("init") + "---\n" + job + "---\n" + otherJob;
  init.objects = release::ObjectsOf(init.stream).value();
  auto o = run({"status", "--drift", "-o", "json"}, ListOf({SecretOf(init)}), {{"init", 0}});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].input.find("backoffLimit"), std::string::npos) << calls_[1].input;
  EXPECT_NE(calls_[1].input.find("name: cm-init\n"), std::string::npos) << calls_[1].input;
  EXPECT_NE(calls_[1].input.find("namespace: elsewhere\n"), std::string::npos) << "only that job: " << calls_[1].input;
  EXPECT_EQ(json::parse(o.out)[0]["drift"], "in sync");
}

}  // namespace
