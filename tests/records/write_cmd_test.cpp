// The records init, apply and delete write and remove after their specified runs: zelvanctl in
// a scratch directory, the fake kubectl answering a healthy cluster and the records listing.
// Checks which scopes are recorded with which stream, the revision numbers and trimming, the
// failed runs, the warnings, and that records off or a dry run make no record run at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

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
using records_test::kListAll;
using records_test::ListOf;
using records_test::SecretOf;

// The answer for an empty listing: no records for the records query, and no gateways or virtual
// services for those queries in healthy().
const char* const kEmptyList = R"({"apiVersion":"v1","items":[],"kind":"List"})";
// The records query for a single scope, narrowed by the scope label. For example, listOf("org") is
// what apply --org must ask. Selections of more than one scope ask kListAll instead.
std::string listOf(const std::string& id) {
  return "get secrets -n zelvan-system -l app.kubernetes.io/managed-by=zelvanctl,zelvanctl.io/scope=" + id + " -o json";
}
// The arguments of a record write. The Secret's JSON arrives as that call's input, which created()
// parses back.
const std::string kCreate = "create -f -";

// Each environment's stream as its own render makes it.
std::string envStream(const std::string& name) {
  // With the two-environment config, the environments template renders one document per
  // environment. A record of one environment must hold exactly this document of its own, trailing
  // blank line included.
  return "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: env-" + name + "\n  namespace: zelvan\n\n";
}
// The organization template as rendered with namespace zelvan. stored() uses it as the stream of
// listed records, whatever their scope.
const std::string kOrgStream = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: org\n  namespace: zelvan\n\n";

// A listed record for tests that care only about a record's scope and revision, not its contents.
Record stored(Scope scope, std::int64_t revision) {
  return records_test::StoredRecord(std::move(scope), revision, kOrgStream);
}

// Every test runs the real binary against a scratch directory: a config with environments test and
// prod, and one small ConfigMap per template, so each scope renders a known stream. rules_ holds
// the fake kubectl's answers and calls_ the calls of the latest run.
class Writing : public command_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // The order test then prod is the order in which --all-envs records and names the two
    // environments.
    write("config/values.yaml", "namespace: zelvan\nk8sCluster:\n  name: lab\nenvs:\n  - name: test\n  - name: prod\n");
    write("overrides.yaml", "k8sCluster:\n  name: lab\n");
    // init renders this Namespace and then the two operator files, giving init's record three
    // objects in that order.
    write("templates/zelvan-runtime-init.yaml", "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: zelvan-system\n");
    write("templates/zelvan-organization.yaml",
          "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: org\n  namespace: {{ .Namespace }}\n");
    write("templates/zelvan-environments.yaml",
          "{{ range .Environments }}apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: env-{{ .Name }}\n  namespace: "
          "zelvan\n{{ end }}");
    write("templates/zelvan-datastore.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: ds\n  namespace: zelvan\n");
    write("templates/zelvan-telemetries.yaml",
          "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: tm\n  namespace: zelvan\n");
    write("templates/zelvan-virtualhosts.yaml",
          "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: vh\n  namespace: zelvan\n");
    write("plugins/zelvan-operators/zelvan-operators-init.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: opinit\n");
    write("plugins/zelvan-operators/zelvan-operators.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: op\n");
    // Each test starts with no rules. Tests add their own before calling healthy().
    rules_ = json::array();
  }

  // args is matched as a prefix of the kubectl arguments. Tests add a failing or slow rule before
  // healthy() so that it answers ahead of the healthy one with the same prefix.
  void rule(json args, const std::string& out, int exit = 0, const std::string& err = "") {
    rules_.push_back({{"prefix", std::move(args)}, {"stdout", out}, {"stderr", err}, {"exit", exit}});
  }
  // A healthy cluster after the test's own rules; the records listing answers records.
  void healthy(const std::string& records = kEmptyList) {
    // The three API-group lookups answer with the resources the cluster checks expect. The
    // operators-missing case of RollbackRefusesWhatApplyOrInitRefuses empties the third one to
    // make apply refuse.
    rule({"api-resources", "--api-group=networking.istio.io"},
         "destinationrules.networking.istio.io\ngateways.networking.istio.io\nvirtualservices.networking.istio.io\n");
    rule({"api-resources", "--api-group=cert-manager.io"},
         "certificates.cert-manager.io\nclusterissuers.cert-manager.io\nissuers.cert-manager.io\n");
    rule({"api-resources", "--api-group=zelvan.orvane.io"},
         "zelvandatastores.zelvan.orvane.io\nzelvandeployments.zelvan.orvane.io\nzelvanenvironments.zelvan.orvane.io\n"
         "zelvanorganizations.zelvan.orvane.io\nzelvanroutes.zelvan.orvane.io\nzelvantelemetries.zelvan.orvane.io\n"
         "cassandradatareplications.zelvan.orvane.io\n");
    // A prefix of both the single-scope query and kListAll, so whichever query the run makes gets
    // records.
    rule({"get", "secrets"}, records);
    // The namespace readiness check reads this status. A status of Terminating, or a failing get,
    // makes apply and rollback refuse.
    rule({"get", "ns"}, "'Active'");
    rule({"get", "gateway"}, kEmptyList);
    rule({"get", "virtualservice"}, kEmptyList);
    rule({"get", "deployments", "-n", "cert-manager"}, R"({"apiVersion":"v1","kind":"List","items":[{"metadata":{"name":"cert-manager"}}]})");
    rule({"get", "DaemonSets"}, "");
    rule({"patch"}, "");
    rule({"wait"}, "condition met\n");
    // Catches record trimming ("delete secret ..."), prune deletions and delete's own deletions.
    // Its "deleted" output is what the prune cases expect after each deletion line.
    rule({"delete"}, "deleted\n");
    rule({"apply"}, "applied\n");
    // The record write. An earlier rule can make it fail, as the forbidden-create case does.
    rule({"create"}, "secret created\n");
  }

  // The checks below treat calls_ as the calls of this run alone. For example, they expect no
  // apply after a successful apply in an earlier run.
  binary_test::Outcome run(const std::vector<std::string>& args) { return runWithRules(args, rules_, calls_); }

  // A plain, case-sensitive prefix match on the whole argument string. "delete secret" therefore
  // finds record trimming but not a prune deletion of kind Secret, which is spelled "delete
  // Secret".
  std::vector<std::string> argsOf(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const Call& c : calls_)
      if (c.args.starts_with(prefix)) out.push_back(c.args);
    return out;
  }
  // The records created, read back as the listing would return them.
  std::vector<Record> created() const {
    std::vector<json> items;
    for (const Call& c : calls_)
      if (c.args == kCreate) items.push_back(json::parse(c.input));
    std::vector<Record> out;
    const std::vector<release::Listed> decoded = release::DecodeSecretList(ListOf(items)).value();
    for (const release::Listed& l : decoded) {
      EXPECT_TRUE(l.record.has_value()) << l.secretName;
      if (l.record) out.push_back(*l.record);
    }
    return out;
  }
  std::vector<std::string> createdIds() const {
    std::vector<std::string> ids;
    // Names such as zelvanctl.env-test.v1, built from the record's scope and revision.
    for (const Record& r : created()) ids.push_back(release::SecretName(r.scope, r.revision));
    return ids;
  }

  // The fake kubectl's rules as a JSON array of {prefix, stdout, stderr, exit}. Some tests add
  // pidFile and sleep.
  json rules_;
  std::vector<Call> calls_;
};

// Each selection must list records exactly once, write one record per selected scope in render
// order, and do so after every other kubectl call.
TEST_F(Writing, ApplyRecordsEachScopeOfTheSelection) {
  struct Case {
    std::vector<std::string> flags;
    // A single scope uses its labelled query. --all-envs, two kinds, or no flag at all use the
    // whole listing.
    std::string listing;  // the one records query asked
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {{"--org"}, listOf("org"), {"zelvanctl.org.v1"}},
      {{"--env", "test"}, listOf("env-test"), {"zelvanctl.env-test.v1"}},
      {{"--all-envs"}, kListAll, {"zelvanctl.env-test.v1", "zelvanctl.env-prod.v1"}},
      {{"--datastore", "--telemetry"}, kListAll, {"zelvanctl.datastore.v1", "zelvanctl.telemetry.v1"}},
      {{"--settings", "virtualhosts"}, listOf("settings-virtualhosts"), {"zelvanctl.settings-virtualhosts.v1"}},
      {{},
       kListAll,
       {"zelvanctl.org.v1", "zelvanctl.env-test.v1", "zelvanctl.env-prod.v1", "zelvanctl.datastore.v1",
        "zelvanctl.telemetry.v1", "zelvanctl.settings-virtualhosts.v1"}},
  };
  for (const Case& c : cases) {
    healthy();
    std::vector<std::string> argv{"apply"};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    auto o = run(argv);
    // The first expected name tells the cases apart in failure output.
    SCOPED_TRACE(c.records.front());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(argsOf("get secrets"), std::vector<std::string>{c.listing});
    EXPECT_EQ(createdIds(), c.records);
    // The records come after every specified run.
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_.back().args, kCreate);
    auto firstCreate = std::find_if(calls_.begin(), calls_.end(), [](const Call& call) { return call.args == kCreate; });
    EXPECT_TRUE(std::none_of(firstCreate, calls_.end(), [](const Call& call) { return call.args != kCreate; }));
    EXPECT_EQ(o.err.find("Warning"), std::string::npos) << o.err;
    // Clears this case's rules so the next case's healthy() starts from an empty list.
    rules_ = json::array();
  }
}

// Under --all-envs, each environment's record holds only the document its environment renders,
// with objects parsed from it. Each record also gets a digest of its own environment's
// configuration, so the two digests differ.
TEST_F(Writing, AnEnvironmentsRecordHoldsItsOwnStream) {
  healthy();
  auto o = run({"apply", "--all-envs"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<Record> records = created();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].scope, (Scope{ScopeKind::Env, "test"}));
  EXPECT_EQ(records[0].stream, envStream("test"));
  ASSERT_EQ(records[0].objects.size(), 1u);
  EXPECT_EQ(records[0].objects[0], (release::ObjectRef{"v1", "ConfigMap", "zelvan", "env-test"}));
  EXPECT_EQ(records[1].stream, envStream("prod"));
  EXPECT_EQ(records[0].description, "apply");
  EXPECT_EQ(records[0].status, release::RecordStatus::Deployed);
  EXPECT_TRUE(records[0].configDigest.starts_with("sha256:"));
  EXPECT_NE(records[0].configDigest, records[1].configDigest) << "each environment's own configuration";
  EXPECT_FALSE(records[0].toolVersion.empty());
  EXPECT_FALSE(records[0].time.empty());
}

// Revisions 1 to 3 are listed, so the new record is v4. With --history-max 2, v4 and v3 are kept,
// and v1 and v2 go in one delete of the record Secrets.
TEST_F(Writing, RevisionsFollowTheListedOnesAndOldOnesAreTrimmed) {
  const Scope org{ScopeKind::Org, {}};
  healthy(ListOf({json::parse(release::EncodeSecret(stored(org, 1)).value()),
                   json::parse(release::EncodeSecret(stored(org, 2)).value()),
                   json::parse(release::EncodeSecret(stored(org, 3)).value())}));
  auto o = run({"apply", "--org", "--history-max", "2"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(createdIds(), std::vector<std::string>{"zelvanctl.org.v4"});
  // The new one and the newest listed stay.
  EXPECT_EQ(argsOf("delete secret"),
            std::vector<std::string>{"delete secret -n zelvan-system --ignore-not-found zelvanctl.org.v1 zelvanctl.org.v2"});
  // The trimming delete is the very last call, so old records are only removed once the new one is
  // written.
  EXPECT_EQ(calls_.back().args.rfind("delete secret", 0), 0u) << "trimmed after the write";
}

// Prepending a failing apply rule makes the specified run fail. The record is still written, as
// Failed with kubectl's first stderr line. The run's exit status 1 is kept, and no warning is
// added.
TEST_F(Writing, AFailedRunIsRecordedAsFailedAndKeepsItsExitStatus) {
  rule({"apply"}, "", 1, "error: the server refused\nsecond line\n");
  healthy();
  auto o = run({"apply", "--org"});
  EXPECT_EQ(o.status, 1);
  std::vector<Record> records = created();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].status, release::RecordStatus::Failed);
  EXPECT_FALSE(records[0].error.empty());
  EXPECT_EQ(records[0].error.find('\n'), std::string::npos) << "the first line only: " << records[0].error;
  EXPECT_TRUE(o.err.ends_with("\n")) << o.err;
  EXPECT_EQ(o.err.find("Warning"), std::string::npos) << o.err;
}

// A record that cannot be listed or written does not fail the run. Exit stays 0, and stderr ends
// with kubectl's apply output followed by exactly this warning.
TEST_F(Writing, ARecordThatCannotBeWrittenIsOneWarning) {
  struct Case {
    std::string name;
    json first;  // the test's own rule, ahead of the healthy cluster's
    std::string warning;
  };
  const Case cases[] = {
      {"forbidden create",
       {{"prefix", {"create"}}, {"stderr", "Error from server (Forbidden): secrets is forbidden\n"}, {"exit", 1}},
       "Warning: unable to record the release of org: unable to write release record zelvanctl.org.v1: exit status 1: "
       "Error from server (Forbidden): secrets is forbidden\n"},
      {"failed listing",
       {{"prefix", {"get", "secrets"}}, {"stderr", "Error from server (Forbidden): nope\n"}, {"exit", 1}},
       "Warning: unable to record the release of org: unable to list the release records: exit status 1: Error from "
       "server (Forbidden): nope\n"},
  };
  for (const Case& c : cases) {
    // The case's rule goes first so it answers ahead of healthy()'s get secrets or create rule.
    rules_ = json::array({c.first});
    healthy();
    auto o = run({"apply", "--org"});
    EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
    EXPECT_TRUE(o.err.ends_with("applied\n" + c.warning)) << c.name << ": " << o.err;
  }
}

// history-max 0 from the flag or the setting, or any dry run, must skip records entirely: no
// listing, no write, no trimming, across apply, init and delete.
TEST_F(Writing, RecordsOffOrADryRunMakeNoRecordRun) {
  struct Case {
    std::vector<std::string> argv;
    std::string setting;  // appended to config/values.yaml
  };
  const Case cases[] = {
      {{"apply", "--org", "--history-max", "0"}, ""},
      {{"apply", "--org"}, "historyMax: 0\n"},
      {{"apply", "--org", "--dry-run=server"}, ""},
      {{"apply", "--org", "--dry-run=client"}, ""},
      {{"init", "--history-max", "0"}, ""},
      {{"init", "--dry-run=server"}, ""},
      {{"delete", "--org"}, "historyMax: 0\n"},
      {{"delete", "--all", "--dry-run=server"}, ""},
  };
  for (const Case& c : cases) {
    // Rewrites the config with one environment plus the case's setting, if any.
    write("config/values.yaml", "namespace: zelvan\nk8sCluster:\n  name: lab\nenvs:\n  - name: test\n" + c.setting);
    rules_ = json::array();
    healthy();
    auto o = run(c.argv);
    EXPECT_EQ(o.status, 0) << c.argv.back() << ": " << o.err;
    EXPECT_TRUE(argsOf("get secrets").empty()) << c.argv.back();
    EXPECT_TRUE(argsOf("create").empty()) << c.argv.back();
    EXPECT_TRUE(argsOf("delete secret").empty()) << c.argv.back();
  }
}

// The flag's 3 overrides the setting's 0, so one record v1 is written. Bad values fail with status
// 1 before any apply or record write.
TEST_F(Writing, TheFlagWinsOverTheSettingAndBadValuesAreRefusedFirst) {
  write("config/values.yaml", "namespace: zelvan\nk8sCluster:\n  name: lab\nhistoryMax: 0\n");
  healthy();
  auto o = run({"apply", "--org", "--history-max", "3"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(createdIds(), std::vector<std::string>{"zelvanctl.org.v1"});

  struct Case {
    std::vector<std::string> argv;
    std::string setting;
    std::string error;
  };
  const Case cases[] = {
      {{"apply", "--org", "--history-max", "x"}, "", "invalid argument \"x\" for \"--history-max\" flag"},
      {{"init", "--history-max", "-1"}, "", "invalid argument \"-1\" for \"--history-max\" flag"},
      {{"apply", "--org"}, "historyMax: 5000\n", "historyMax 5000: want a whole number from 0 to 1000"},
  };
  for (const Case& c : cases) {
    // The setting is written fresh each time, so only the case's own value applies.
    write("config/values.yaml", "namespace: zelvan\nk8sCluster:\n  name: lab\n" + c.setting);
    auto bad = run(c.argv);
    EXPECT_EQ(bad.status, 1) << c.error;
    EXPECT_NE(bad.err.find("Error: " + c.error), std::string::npos) << bad.err;
    // Relies on calls_ holding only this refused run's calls, not the successful run's above.
    EXPECT_TRUE(argsOf("apply").empty()) << c.error;
    EXPECT_TRUE(argsOf("create").empty()) << c.error;
  }
}

// init is one scope. Its record holds the runtime Namespace and both operator objects, in render
// order, and it is written as the last call.
TEST_F(Writing, InitRecordsBothStreamsAsOneScope) {
  healthy();
  auto o = run({"init"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(argsOf("get secrets"), std::vector<std::string>{listOf("init")});
  std::vector<Record> records = created();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].scope, (Scope{ScopeKind::Init, {}}));
  EXPECT_EQ(records[0].description, "init");
  std::vector<std::string> names;
  for (const release::ObjectRef& ref : records[0].objects) names.push_back(ref.name);
  EXPECT_EQ(names, (std::vector<std::string>{"zelvan-system", "opinit", "op"}));
  EXPECT_EQ(calls_.back().args, kCreate);
}

// Listed are org v1 and env test v1 and v2. --env test removes only test's two records. --all
// removes all three in listing order. Both happen in one call after delete's own deletions.
TEST_F(Writing, DeleteRemovesTheRecordsOfWhatItDeletes) {
  const Scope org{ScopeKind::Org, {}};
  const Scope test{ScopeKind::Env, "test"};
  const std::string answer = ListOf({json::parse(release::EncodeSecret(stored(org, 1)).value()),
                                      json::parse(release::EncodeSecret(stored(test, 1)).value()),
                                      json::parse(release::EncodeSecret(stored(test, 2)).value())});
  struct Case {
    std::vector<std::string> argv;
    std::string deleted;
  };
  const Case cases[] = {
      {{"delete", "--env", "test"}, "delete secret -n zelvan-system --ignore-not-found zelvanctl.env-test.v1 zelvanctl.env-test.v2"},
      {{"delete", "--all"},
       "delete secret -n zelvan-system --ignore-not-found zelvanctl.org.v1 zelvanctl.env-test.v1 zelvanctl.env-test.v2"},
  };
  for (const Case& c : cases) {
    rules_ = json::array();
    healthy(answer);
    auto o = run(c.argv);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(argsOf("delete secret"), std::vector<std::string>{c.deleted});
    EXPECT_EQ(calls_.back().args, c.deleted) << "after the specified deletions";
  }
}

}  // namespace

namespace {

// A record of the test environment that still held a Secret and a Namespace the templates no
// longer render, and of an environment the configuration no longer holds.
const std::string kOldTestStream =
    envStream("test") + "---\napiVersion: v1\nkind: Secret\nmetadata:\n  name: old-keys\n  namespace: zelvan\n"
                        "---\napiVersion: v1\nkind: Namespace\nmetadata:\n  name: old-ns\n";
// The stream recorded for an environment, "gone", that the two-environment config no longer holds.
const std::string kGoneStream = "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: runtime-gone\n  namespace: zelvan\n";

// Unlike stored(), the objects are parsed from the given stream, so the record lists exactly what
// the stream holds.
Record recorded(Scope scope, std::int64_t revision, const std::string& stream) {
  Record r = stored(std::move(scope), revision);
  r.stream = stream;
  r.objects = release::ObjectsOf(stream).value();
  return r;
}

// Env test's last record held old-keys and old-ns beyond what it renders now. Env gone's held
// runtime-gone. These are the three candidates for pruning.
std::string pruneListing() {
  return ListOf({json::parse(release::EncodeSecret(recorded({ScopeKind::Env, "test"}, 1, kOldTestStream)).value()),
                  json::parse(release::EncodeSecret(recorded({ScopeKind::Env, "gone"}, 1, kGoneStream)).value())});
}

// With --prune, objects the last record held but the current render lacks are deleted after the
// apply. The Namespace is only named, never deleted. A server dry run passes --dry-run=server
// through. A client dry run makes no kubectl deletion and prints "would delete".
TEST_F(Writing, ApplyPruneDeletesWhatTheLastRecordHeldAfterTheApply) {
  struct Case {
    std::string dryRun;
    // Kinds outside the core group are addressed as kind.version.group, e.g. Deployment.v1.apps,
    // while core kinds are spelled as the kind alone.
    std::vector<std::string> deletions;  // kubectl runs
    std::string stderrTail;
  };
  const std::string named = "prune: left in place Namespace old-ns (env test): Namespaces and CustomResourceDefinitions "
                            "are never pruned\n";
  const Case cases[] = {
      {"",
       {"delete Secret old-keys --ignore-not-found -n zelvan", "delete Deployment.v1.apps runtime-gone --ignore-not-found -n zelvan"},
       // kubectl's own words follow each deletion.
       "prune: deleting Secret zelvan/old-keys (env test)\ndeleted\n" + named +
           "prune: deleting Deployment zelvan/runtime-gone (env gone)\ndeleted\n"},
      {"--dry-run=server",
       {"delete Secret old-keys --ignore-not-found -n zelvan --dry-run=server",
        "delete Deployment.v1.apps runtime-gone --ignore-not-found -n zelvan --dry-run=server"},
       "prune: deleting Secret zelvan/old-keys (env test) (server dry run)\ndeleted\n" + named +
           "prune: deleting Deployment zelvan/runtime-gone (env gone) (server dry run)\ndeleted\n"},
      {"--dry-run=client",
       {},
       "prune: would delete Secret zelvan/old-keys (env test) (client dry run)\n" + named +
           "prune: would delete Deployment zelvan/runtime-gone (env gone) (client dry run)\n"},
  };
  for (const Case& c : cases) {
    rules_ = json::array();
    healthy(pruneListing());
    std::vector<std::string> argv{"apply", "--all-envs", "--prune"};
    if (!c.dryRun.empty()) argv.push_back(c.dryRun);
    auto o = run(argv);
    SCOPED_TRACE(c.dryRun);
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> deletions;
    for (const std::string& a : argsOf("delete "))
      if (!a.starts_with("delete secret")) deletions.push_back(a);
    EXPECT_EQ(deletions, c.deletions);
    EXPECT_NE(o.err.find("applied\n" + c.stderrTail), std::string::npos) << o.err;
    // The gone environment's records go with its objects; a dry run keeps them.
    EXPECT_EQ(argsOf("delete secret").size(), c.dryRun.empty() ? 1u : 0u);
  }
}

// Without --prune nothing is deleted. With --env test --prune only test's stale Secret goes, since
// the gone environment is pruned only when every environment is selected.
TEST_F(Writing, WithoutPruneNothingIsDeletedAndANarrowSelectionLeavesOtherEnvironments) {
  healthy(pruneListing());
  auto o = run({"apply", "--all-envs"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(argsOf("delete Secret").empty());
  EXPECT_TRUE(argsOf("delete Deployment").empty());

  rules_ = json::array();
  healthy(pruneListing());
  o = run({"apply", "--env", "test", "--prune"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(argsOf("delete Secret"), std::vector<std::string>{"delete Secret old-keys --ignore-not-found -n zelvan"});
  EXPECT_TRUE(argsOf("delete Deployment").empty()) << "the gone environment is left to a selection of every one";
}

// diff --prune reports each object apply --prune would delete on stdout. It exits 1 even though
// kubectl diff itself found nothing, and changes nothing. Without --prune, diff never reads
// records.
TEST_F(Writing, DiffPruneListsWhatApplyPruneWouldDelete) {
  rules_.push_back({{"prefix", {"diff"}}, {"stdout", ""}, {"exit", 0}});
  healthy(pruneListing());
  auto o = run({"diff", "--all-envs", "--prune"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out,
            "apply --prune would delete Secret zelvan/old-keys (env test)\n"
            "apply --prune would delete Deployment zelvan/runtime-gone (env gone)\n");
  EXPECT_TRUE(argsOf("delete").empty());
  EXPECT_TRUE(argsOf("create").empty());

  // Puts the diff rule back first after clearing, because healthy() has no diff rule.
  rules_ = json::array({{{"prefix", {"diff"}}, {"stdout", ""}, {"exit", 0}}});
  healthy(pruneListing());
  auto plain = run({"diff", "--all-envs"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(argsOf("get secrets").empty()) << "diff without --prune asks for no records";
}

// The last record of env test is made unreadable. Both apply and diff with --prune must fail
// before any apply, delete or patch call, naming the unreadable revision.
TEST_F(Writing, PruneRefusesAnUnreadableLastRecordBeforeAnyChange) {
  json corrupt = json::parse(release::EncodeSecret(recorded({ScopeKind::Env, "test"}, 2, kOldTestStream)).value());
  // Overwrites the record's stream data so the record can no longer be read.
  corrupt["data"]["stream"] = "AAAA";
  const std::string answer =
      ListOf({json::parse(release::EncodeSecret(recorded({ScopeKind::Env, "test"}, 1, kOldTestStream)).value()), corrupt});
  for (const char* command : {"apply", "diff"}) {
    rules_ = json::array();
    healthy(answer);
    auto o = run({command, "--env", "test", "--prune"});
    EXPECT_NE(o.status, 0) << command;
    EXPECT_NE(o.err.find("unable to prune env test: unable to read release record zelvanctl.env-test.v2"),
              std::string::npos)
        << o.err;
    EXPECT_TRUE(argsOf("apply").empty()) << command;
    EXPECT_TRUE(argsOf("delete").empty()) << command;
    EXPECT_TRUE(argsOf("patch").empty()) << command;
  }
}

}  // namespace

namespace {

const std::string kNewTestStream =
    envStream("test") + "---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: new-cm\n  namespace: zelvan\n";

// Revisions 1 and 2 are listed, so rollback without --revision targets 1. It applies v1's stored
// stream, prunes new-cm (held by v2 but not v1), and records v3 with v1's stream.
TEST_F(Writing, RollbackAppliesTheStoredStreamPrunesAndRecords) {
  const Scope test{ScopeKind::Env, "test"};
  healthy(ListOf({json::parse(release::EncodeSecret(recorded(test, 1, kOldTestStream)).value()),
                   json::parse(release::EncodeSecret(recorded(test, 2, kNewTestStream)).value())}));
  auto o = run({"rollback", "--env", "test"});
  EXPECT_EQ(o.status, 0) << o.err;
  // Keeps the input of the last "apply -f -". The placeholder makes a run without such a call fail
  // visibly.
  std::string applied = "<none>";
  for (const Call& c : calls_)
    if (c.args == "apply -f -") applied = c.input;
  EXPECT_EQ(applied, kOldTestStream);
  EXPECT_EQ(argsOf("delete ConfigMap"), std::vector<std::string>{"delete ConfigMap new-cm --ignore-not-found -n zelvan"});
  std::vector<Record> records = created();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].revision, 3);
  EXPECT_EQ(records[0].description, "rollback to 1");
  EXPECT_EQ(records[0].stream, kOldTestStream);

  // A dry run applies and prunes as dry runs and records nothing.
  rules_ = json::array();
  // The same listing again, because the first run's rules were cleared.
  healthy(ListOf({json::parse(release::EncodeSecret(recorded(test, 1, kOldTestStream)).value()),
                   json::parse(release::EncodeSecret(recorded(test, 2, kNewTestStream)).value())}));
  // A server dry run passes the flag to the prune deletion and writes no record.
  o = run({"rollback", "--env", "test", "--revision", "1", "--dry-run=server"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(argsOf("delete ConfigMap"),
            std::vector<std::string>{"delete ConfigMap new-cm --ignore-not-found -n zelvan --dry-run=server"});
  EXPECT_TRUE(argsOf("create").empty());
}

// Each case must exit 1 before any apply, delete or create: an unreadable target (v1), an absent
// revision, no earlier revision than the only one (2), no records at all, and no scope chosen.
TEST_F(Writing, RollbackRefusesBeforeAnyChange) {
  const Scope test{ScopeKind::Env, "test"};
  json corrupt = json::parse(release::EncodeSecret(recorded(test, 1, kOldTestStream)).value());
  corrupt["data"]["stream"] = "AAAA";
  struct Case {
    std::vector<std::string> argv;
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {{"rollback", "--env", "test"},
       ListOf({corrupt, json::parse(release::EncodeSecret(recorded(test, 2, kNewTestStream)).value())}),
       "Error: unable to roll back env test: unable to read release record zelvanctl.env-test.v1"},
      {{"rollback", "--env", "test", "--revision", "7"},
       ListOf({json::parse(release::EncodeSecret(recorded(test, 2, kNewTestStream)).value())}),
       "Error: unable to roll back env test: no release record of env test has revision 7"},
      {{"rollback", "--env", "test"},
       ListOf({json::parse(release::EncodeSecret(recorded(test, 2, kNewTestStream)).value())}),
       "Error: unable to roll back env test: no release record of env test before revision 2"},
      {{"rollback", "--env", "test"}, ListOf({}), "Error: no release record of env test"},
      {{"rollback"}, ListOf({}), "Error: choose a scope"},
  };
  for (const Case& c : cases) {
    rules_ = json::array();
    healthy(c.answer);
    auto o = run(c.argv);
    EXPECT_EQ(o.status, 1) << c.error;
    EXPECT_TRUE(o.err.find(c.error) != std::string::npos) << o.err;
    EXPECT_TRUE(argsOf("apply").empty()) << c.error;
    EXPECT_TRUE(argsOf("delete").empty()) << c.error;
    EXPECT_TRUE(argsOf("create").empty()) << c.error;
  }
}

}  // namespace

namespace {

std::string secretOf(const Record& r) { return release::EncodeSecret(r).value(); }

// Whatever would stop apply before it changes anything stops a rollback of the same scope, in
// the same words; init's scope keeps init's checks, which a client dry run skips.
TEST_F(Writing, RollbackRefusesWhatApplyOrInitRefuses) {
  const Scope test{ScopeKind::Env, "test"};
  const std::string records = ListOf({json::parse(secretOf(recorded(test, 1, kOldTestStream))),
                                       json::parse(secretOf(recorded(test, 2, kNewTestStream)))});
  struct Case {
    std::string name;
    json rule;  // answers before the healthy cluster's rules
    std::string error;
  };
  const Case cases[] = {
      {"namespace missing", {{"prefix", {"get", "ns"}}, {"stdout", "Error from server (NotFound): nope"}, {"exit", 1}},
       "Error: namespace not ready: unable to validate namespace readiness: exit status 1: Error from server "
       "(NotFound): nope\n"},
      {"namespace being deleted", {{"prefix", {"get", "ns"}}, {"stdout", "Terminating"}},
       "Error: namespace not ready: namespace status is Terminating\n"},
      {"operators missing", {{"prefix", {"api-resources", "--api-group=zelvan.orvane.io"}}, {"stdout", ""}}, ""},
  };
  for (const Case& c : cases) {
    std::string said[2];
    int i = 0;
    for (std::vector<std::string> argv : {std::vector<std::string>{"apply", "--env", "test"},
                                          std::vector<std::string>{"rollback", "--env", "test"}}) {
      rules_ = json::array({c.rule});
      healthy(records);
      auto o = run(argv);
      EXPECT_EQ(o.status, 1) << c.name << ": " << argv[0] << ": " << o.err;
      // Keeps stderr from the last "Error: " on, or all of it when there is none, so earlier
      // output of the run does not affect the comparison.
      said[i++] = o.err.substr(o.err.rfind("Error: ") == std::string::npos ? 0 : o.err.rfind("Error: "));
      EXPECT_TRUE(argsOf("apply").empty()) << c.name << ": " << argv[0];
      EXPECT_TRUE(argsOf("delete").empty()) << c.name << ": " << argv[0];
      EXPECT_TRUE(argsOf("create").empty()) << c.name << ": " << argv[0];
    }
    if (!c.error.empty()) {
      EXPECT_EQ(said[0], c.error) << c.name;
    }
    EXPECT_EQ(said[1], said[0]) << c.name;
  }

  // Init under a client dry run asks nothing of the cluster's services, and neither does a
  // rollback of init's scope.
  const Scope init{ScopeKind::Init, {}};
  for (std::vector<std::string> argv : {std::vector<std::string>{"init", "--dry-run=client"},
                                        std::vector<std::string>{"rollback", "--init", "--dry-run=client"}}) {
    // Every API-group lookup fails, so any such check would make the run fail. Status 0 with no
    // lookup at all shows the client dry run skipped them.
    rules_ = json::array({{{"prefix", {"api-resources"}}, {"stderr", "unreachable\n"}, {"exit", 1}}});
    healthy(ListOf({json::parse(secretOf(recorded(init, 1, kOrgStream))),
                     json::parse(secretOf(recorded(init, 2, kOrgStream)))}));
    auto o = run(argv);
    EXPECT_EQ(o.status, 0) << argv[0] << ": " << o.err;
    EXPECT_TRUE(argsOf("api-resources").empty()) << argv[0];
    EXPECT_FALSE(argsOf("apply").empty()) << argv[0];
  }
}

// --revision reads one way in history and rollback: decimal digits alone, from 1 up.
TEST_F(Writing, RevisionSpellingsReadAlikeInHistoryAndRollback) {
  const Scope test{ScopeKind::Env, "test"};
  const std::string records = ListOf({json::parse(secretOf(recorded(test, 3, kOldTestStream))),
                                       json::parse(secretOf(recorded(test, 4, kNewTestStream)))});
  for (std::string text : {"0", "-1", "+3", " 3", "3 ", "3x", "", "1e3", "0x3", "3.0", "9223372036854775808",
                           "99999999999999999999999"}) {
    for (std::string command : {"history", "rollback"}) {
      rules_ = json::array();
      healthy(records);
      auto o = run({command, "--env", "test", "--revision=" + text});
      EXPECT_EQ(o.status, 1) << command << " " << text;
      EXPECT_EQ(o.err, "Error: invalid --revision \"" + text + "\": want a revision number from 1 up\n")
          << command << " " << text;
      // No kubectl call at all, not even the records listing, so the check comes before the
      // cluster is asked anything.
      EXPECT_TRUE(calls_.empty()) << command << " " << text;
    }
  }
  // Leading zeros are decimal still.
  rules_ = json::array();
  healthy(records);
  // "03" is read as 3. The JSON history output is an array whose first entry is revision 3.
  auto shown = run({"history", "--env", "test", "--revision", "03", "-o", "json"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(json::parse(shown.out).at(0).at("revision"), 3);
  // The same rules still answer, since history writes nothing. created() then reads only the
  // rollback's calls, which record "rollback to 3".
  auto back = run({"rollback", "--env", "test", "--revision", "03"});
  EXPECT_EQ(back.status, 0) << back.err;
  std::vector<Record> made = created();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].description, "rollback to 3");
}

// Pruning deletes what the last record holds: a planted object that kubectl would read as a
// flag ("--all") or that is no name at all makes the record unreadable, and the run refuses
// before any change.
TEST_F(Writing, PlantedObjectsNeverBecomeKubectlArguments) {
  const Scope test{ScopeKind::Env, "test"};
  for (std::string name : {"--all", "-A", "x\x1b[2J"}) {
    Record planted = recorded(test, 2, kNewTestStream);
    planted.objects.push_back({"v1", "ConfigMap", "zelvan", name});
    const std::string records =
        ListOf({json::parse(secretOf(recorded(test, 1, kOldTestStream))), json::parse(secretOf(planted))});
    for (std::vector<std::string> argv : {std::vector<std::string>{"rollback", "--env", "test"},
                                          std::vector<std::string>{"apply", "--env", "test", "--prune"}}) {
      rules_ = json::array();
      healthy(records);
      auto o = run(argv);
      EXPECT_EQ(o.status, 1) << argv[0] << " " << name;
      EXPECT_NE(o.err.find("unable to read release record zelvanctl.env-test.v2: data.record: objects: name "),
                std::string::npos)
          << o.err;
      // The raw escape byte never reaches stderr.
      EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
      EXPECT_TRUE(argsOf("apply").empty()) << argv[0] << " " << name;
      EXPECT_TRUE(argsOf("delete").empty()) << argv[0] << " " << name;
      EXPECT_TRUE(argsOf("create").empty()) << argv[0] << " " << name;
    }
  }
}

}  // namespace

namespace {

// A planted record at the end of int64 does not push the next revision past it.
TEST_F(Writing, APlantedLastRevisionDoesNotOverflowTheNext) {
  const Scope org{ScopeKind::Org, {}};
  healthy(ListOf({json::parse(secretOf(stored(org, 1))),
                   json::parse(secretOf(stored(org, std::numeric_limits<std::int64_t>::max())))}));
  auto o = run({"apply", "--org"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find("runtime error"), std::string::npos) << o.err;
  EXPECT_EQ(createdIds(), std::vector<std::string>{"zelvanctl.org.v2"});
}

}  // namespace

namespace {

// The parent of a process, from /proc; -1 when it cannot be read.
pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = stat.rfind(')');  // the command name may hold blanks and parentheses
  // Also the case for a vanished process, whose stat reads as empty.
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  char state = 0;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

// A run interrupted by SIGINT while its kubectl works writes no record: whatever kubectl had
// done, the run did not end as the record would say.
TEST_F(Writing, AnInterruptedRunWritesNoRecord) {
  const Scope test{ScopeKind::Env, "test"};
  const std::string records = ListOf({json::parse(secretOf(recorded(test, 1, kOldTestStream))),
                                       json::parse(secretOf(recorded(test, 2, kNewTestStream)))});
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> slow;  // the kubectl call running when the signal comes
  };
  const Case cases[] = {
      {{"apply", "--env", "test"}, {"apply"}},
      {{"apply", "--env", "test", "--prune"}, {"delete"}},
      {{"rollback", "--env", "test"}, {"apply"}},
      {{"rollback", "--env", "test"}, {"delete"}},
      {{"init"}, {"wait"}},
  };
  for (const Case& c : cases) {
    const std::string pidFile = path("kubectl.pid");
    // A pid file left from the previous case would point the thread at an old process.
    std::filesystem::remove(pidFile);
    // Only the case's call is slow. Its rule comes first, so it answers ahead of the healthy rule
    // with the same prefix.
    rules_ = json::array({{{"prefix", c.slow}, {"pidFile", pidFile}, {"sleep", 600}}});
    healthy(records);
    // Written by the interrupter and read by the test after join.
    std::atomic<bool> sent = false;
    std::thread interrupter([&] {
      // Polls every 10 ms, up to 3000 times, for the pid file.
      for (int i = 0; i < 3000 && !sent; ++i) {
        std::ifstream in(pidFile);
        pid_t kubectl = -1;
        if (in >> kubectl && kubectl > 0) {
          pid_t zelvanctl = parentOf(kubectl);
          std::error_code ec;
          const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(zelvanctl) + "/exe", ec);
          // Signals only when the kubectl process's parent is the tool's binary. The thread
          // returns after the first pid it reads, whether or not it sent the signal.
          if (!ec && exe.filename() == "zelvanctl") sent = ::kill(zelvanctl, SIGINT) == 0;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    auto o = run(c.argv);
    // Joined before checking sent, so the thread's outcome is final.
    interrupter.join();
    ASSERT_TRUE(sent) << c.argv[0] << " " << c.slow[0] << ": " << o.err;
    // A shell-style status: 128 plus the signal number.
    EXPECT_EQ(o.status, 128 + SIGINT) << o.err;
    EXPECT_TRUE(o.err.ends_with("Error: interrupted by signal: interrupt\n")) << o.err;
    // Whatever kubectl had done when interrupted, no record was written.
    EXPECT_TRUE(argsOf("create").empty()) << c.argv[0] << " " << c.slow[0];
  }
}

}  // namespace
