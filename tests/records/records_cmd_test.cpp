// status and history as an operator runs them: zelvanctl in a scratch directory, the fake
// kubectl answering the records listing. Checks the kubectl argument lists, the outputs, the
// refusals and the exit statuses.
#include <gtest/gtest.h>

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
using records_test::kListAll;
using records_test::kTest;
using records_test::ListOf;
using records_test::SecretOf;

// The exact listing that history --env test must run: the zelvan-system namespace, selected by the
// managed-by label and the scope id env-test.
const std::string kListTest =
    "get secrets -n zelvan-system -l app.kubernetes.io/managed-by=zelvanctl,zelvanctl.io/scope=env-test -o json";
// Two objects: a Secret whose data must be masked and a ConfigMap whose data must stay. The
// masking tests search the output for the Secret's encoded value.
const std::string kStream =
    "apiVersion: v1\nkind: Secret\nmetadata:\n  name: keys\n  namespace: zelvan\ndata:\n  key: c2VjcmV0\n---\n"
    "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm\n  namespace: zelvan\ndata:\n  a: b\n";

// Revision 3 gets the description "rollback to 1" and every other revision "apply"; the time
// defaults to 18:00.
Record record(Scope scope, std::int64_t revision, std::string time = "2026-12-17T18:00:00Z") {
  return records_test::StoredRecord(std::move(scope), revision, kStream, std::move(time),
                                    revision == 3 ? "rollback to 1" : "apply");
}


class Records : public command_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // Two configured environments: together with init, org, datastore, telemetry and settings
    // virtualhosts, they make the seven configured rows of a status table.
    write("config/values.yaml", "namespace: zelvan\nk8sCluster:\n  name: lab\nenvs:\n  - name: test\n  - name: prod\n");
    write("overrides.yaml", "k8sCluster:\n  name: lab\n");
    write("templates/zelvan-virtualhosts.yaml", "kind: Settings\n");
  }

  // Runs zelvanctl with every `get secrets` answered by listing; the calls made land in calls_.
  binary_test::Outcome run(const std::vector<std::string>& args, const std::string& answer, int exit = 0,
                           const std::string& err = "") {
    // There is only one rule, so every `get secrets` in a run gets the same stdout, stderr and
    // exit status.
    json rules = json::array({{{"prefix", {"get", "secrets"}}, {"stdout", answer}, {"stderr", err}, {"exit", exit}}});
    return runWithRules(args, rules, calls_);
  }
  // Reduces the recorded calls to their argument strings, in call order.
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    for (const Call& c : calls_) out.push_back(c.args);
    return out;
  }

  std::vector<Call> calls_;
};


TEST_F(Records, HistoryListsTheScopesRevisionsNewestFirst) {
  // The records are given as revisions 1, 3, 2; the table must list them 3, 2, 1.
  auto o = run({"history", "--env", "test"},
               ListOf({SecretOf(record(kTest, 1)), SecretOf(record(kTest, 3, "2026-12-17T20:00:00Z")),
                        SecretOf(record(kTest, 2, "2026-12-17T19:00:00Z"))}));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(args(), std::vector<std::string>{kListTest});
  EXPECT_EQ(o.out,
            "REVISION   APPLIED                STATUS       VERSION   OBJECTS   DESCRIPTION\n"
            "3          2026-12-17T20:00:00Z   deployed     0.1.0     2         rollback to 1\n"
            "2          2026-12-17T19:00:00Z   superseded   0.1.0     2         apply\n"
            "1          2026-12-17T18:00:00Z   superseded   0.1.0     2         apply\n");
  EXPECT_EQ(o.err, "");

  // The listing holds only revision 2, so the JSON array has exactly one element.
  auto js = run({"history", "--env", "test", "-o", "json", "--revision", "2"}, ListOf({SecretOf(record(kTest, 2))}));
  EXPECT_EQ(js.status, 0) << js.err;
  json parsed = json::parse(js.out);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0]["revision"], 2);
  EXPECT_EQ(parsed[0]["scope"], "env test");
}

TEST_F(Records, HistorySelectsByEveryFlagAndEncodedNames) {
  struct Case {
    std::vector<std::string> flags;
    std::string selector;
  };
  const Case cases[] = {
      {{"--init"}, "init"},
      {{"--org"}, "org"},
      {{"--datastore"}, "datastore"},
      {{"--telemetry"}, "telemetry"},
      {{"--settings", "virtualhosts"}, "settings-virtualhosts"},
      {{"-s", "virtualhosts"}, "settings-virtualhosts"},
      {{"--env", "prod"}, "env-prod"},
      {{"--env", "Team_A"}, release::ScopeId({ScopeKind::Env, "Team_A"})},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{"history", "-o", "json"};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    // args() is compared with a single call on every pass, which relies on run replacing calls_
    // instead of adding to it.
    auto o = run(argv, ListOf({}));
    EXPECT_EQ(o.status, 0) << c.selector << ": " << o.err;
    // An empty listing is no error for history: an empty JSON array and status 0.
    EXPECT_EQ(o.out, "[]\n") << c.selector;
    EXPECT_EQ(args(), std::vector<std::string>{"get secrets -n zelvan-system -l app.kubernetes.io/managed-by=zelvanctl,"
                                               "zelvanctl.io/scope=" +
                                               c.selector + " -o json"});
  }
}

TEST_F(Records, HistoryRefusalsRunNoKubectl) {
  struct Case {
    std::vector<std::string> argv;
    std::string err;
  };
  const Case cases[] = {
      {{"history"},
       "Error: choose a scope: one of --init, --org, --env NAME, --datastore, --telemetry, --settings NAME\n"},
      {{"history", "--org", "--env", "test"}, "Error: choose one scope, not --org, --env test\n"},
      {{"history", "--env", "a b", "--datastore"}, "Error: choose one scope, not --env 'a b', --datastore\n"},
      {{"history", "--org", "--revision", "0"}, "Error: invalid --revision \"0\": want a revision number from 1 up\n"},
      {{"history", "--org", "--revision", "x"}, "Error: invalid --revision \"x\": want a revision number from 1 up\n"},
      {{"history", "--org", "-o", "wide"}, "Error: unknown output format \"wide\": want json or yaml\n"},
      {{"history", "--org", "--show-secrets"}, "Error: --show-secrets needs --manifest\n"},
  };
  // Each refusal must happen before any kubectl runs: status 1, only the error on stderr, and no
  // calls.
  for (const Case& c : cases) {
    auto o = run(c.argv, ListOf({}));
    EXPECT_EQ(o.status, 1) << c.err;
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(calls_.empty()) << c.err;
  }
}

TEST_F(Records, HistoryManifestMasksSecretsUnlessAsked) {
  const std::string answer = ListOf({SecretOf(record(kTest, 1)), SecretOf(record(kTest, 2))});
  // Revision 1 of two; only its manifest is printed.
  auto masked = run({"history", "--env", "test", "--revision", "1", "--manifest"}, answer);
  EXPECT_EQ(masked.status, 0) << masked.err;
  // The Secret's encoded value must not appear, and its key must carry a masking value instead.
  EXPECT_EQ(masked.out.find("c2VjcmV0"), std::string::npos) << masked.out;
  EXPECT_NE(masked.out.find("key: KioqKioq"), std::string::npos) << masked.out;
  EXPECT_NE(masked.out.find("a: b"), std::string::npos) << "other data stays";

  auto shown = run({"history", "--env", "test", "--revision", "1", "--manifest", "--show-secrets"}, answer);
  EXPECT_EQ(shown.status, 0) << shown.err;
  // With --show-secrets, the output is the recorded stream byte for byte.
  EXPECT_EQ(shown.out, kStream);

  // A revision missing from the listing is an error naming the scope and the revision.
  auto missing = run({"history", "--env", "test", "--revision", "7", "--manifest"}, answer);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: no release record of env test has revision 7\n");
  EXPECT_EQ(missing.out, "");
}

TEST_F(Records, UnreadableRecordsAreNamedNeverGuessed) {
  json newer = SecretOf(record(kTest, 2));
  // The format label says a newer writer, while the data itself is still valid.
  newer["metadata"]["labels"]["zelvanctl.io/record-format"] = "2";
  json corrupt = SecretOf(record(kTest, 3));
  corrupt["data"]["stream"] = "AAAA";  // three zero bytes: base64, but not zlib
  const std::string answer = ListOf({SecretOf(record(kTest, 1)), newer, corrupt});

  auto fromNewer = run({"history", "--env", "test", "--revision", "2", "--manifest"}, answer);
  EXPECT_EQ(fromNewer.status, 1);
  EXPECT_EQ(fromNewer.err,
            "Error: unable to read release record zelvanctl.env-test.v2: written in record format 2 by a newer "
            "zelvanctl; this one reads up to format 1: use a newer zelvanctl\n");
  EXPECT_EQ(fromNewer.out, "");

  auto fromCorrupt = run({"history", "--env", "test", "--revision", "3", "--manifest", "--show-secrets"}, answer);
  EXPECT_EQ(fromCorrupt.status, 1);
  // Only the prefix is compared, since the rest is the zlib library's own wording.
  EXPECT_TRUE(fromCorrupt.err.starts_with("Error: unable to read release record zelvanctl.env-test.v3: data.stream: zlib: "))
      << fromCorrupt.err;

  // The listing still shows every revision, the unreadable ones as such.
  auto table = run({"history", "--env", "test", "-o", "json"}, answer);
  EXPECT_EQ(table.status, 0) << table.err;
  json rows = json::parse(table.out);
  ASSERT_EQ(rows.size(), 3u);
  // Rows come newest first: revisions 3 and 2 are unreadable, and revision 1, the newest readable
  // one, shows as deployed.
  EXPECT_EQ(rows[0]["status"], "unreadable");
  EXPECT_EQ(rows[1]["status"], "unreadable");
  EXPECT_EQ(rows[2]["status"], "deployed");
}

TEST_F(Records, StatusOneRowPerScope) {
  // An environment that is not in config/values.yaml; its row comes after the seven configured
  // ones, with a note on removing it.
  Record gone = record({ScopeKind::Env, "old"}, 4);
  auto o = run({"status"}, ListOf({SecretOf(record(kTest, 1)), SecretOf(record(kTest, 2, "2026-12-17T19:00:00Z")), SecretOf(gone)}));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(args(), std::vector<std::string>{kListAll}) << "no other kubectl run: the cluster is not named";
  EXPECT_EQ(o.out,
            "SCOPE                   REVISION   STATUS          APPLIED                VERSION   OBJECTS   NOTE\n"
            "init                    -          not installed   <none>                 <none>    -\n"
            "org                     -          not installed   <none>                 <none>    -\n"
            "env test                2          deployed        2026-12-17T19:00:00Z   0.1.0     2\n"
            "env prod                -          not installed   <none>                 <none>    -\n"
            "datastore               -          not installed   <none>                 <none>    -\n"
            "telemetry               -          not installed   <none>                 <none>    -\n"
            "settings virtualhosts   -          not installed   <none>                 <none>    -\n"
            "env old                 4          deployed        2026-12-17T18:00:00Z   0.1.0     2         not in "
            "configuration; remove with: zelvanctl apply --all-envs --prune\n");

  auto y = run({"status", "-o", "yaml"}, ListOf({}));
  EXPECT_EQ(y.status, 0) << y.err;
  // With an empty listing, the YAML still has one entry per configured scope, starting with init;
  // strings are quoted.
  EXPECT_TRUE(y.out.starts_with("- scope: \"init\"\n  kind: \"init\"\n")) << y.out;
}

TEST_F(Records, StatusFailsWhenALastRunFailed) {
  Record failed = record({ScopeKind::Org, ""}, 2);
  failed.status = release::RecordStatus::Failed;
  failed.error = "unable to apply: exit status 1";
  // Revision 2, the newest org record, failed, so the org row shows it even though revision 1 is
  // fine.
  auto o = run({"status", "-o", "json"}, ListOf({SecretOf(record({ScopeKind::Org, ""}, 1)), SecretOf(failed)}));
  EXPECT_EQ(o.status, 1);
  // The failure is told by the exit status and the row alone, with no error line.
  EXPECT_EQ(o.err.find("Error"), std::string::npos) << "the status tells, no message: " << o.err;
  json rows = json::parse(o.out);
  EXPECT_EQ(rows[1]["scope"], "org");
  EXPECT_EQ(rows[1]["status"], "failed");
  EXPECT_EQ(rows[1]["note"], "unable to apply: exit status 1");
}

TEST_F(Records, StatusAsksTheChosenClusterAndNamesWhatFails) {
  auto o = run({"status", "--kubeconfig", "/k/config", "--context", "lab"}, ListOf({}));
  EXPECT_EQ(o.status, 0) << o.err;
  // The cluster flags become --kubeconfig= and --context= arguments placed before the listing's
  // own arguments.
  EXPECT_EQ(args(), std::vector<std::string>{"--kubeconfig=/k/config --context=lab " + kListAll});

  // The listing fails with exit 1; its stderr must be carried into the error message.
  auto denied = run({"status"}, "", 1, "Error from server (Forbidden): secrets is forbidden\n");
  EXPECT_EQ(denied.status, 1);
  // After the loading's progress lines.
  EXPECT_TRUE(denied.err.ends_with(
            "\nError: unable to list the release records: exit status 1: Error from server (Forbidden): secrets is "
            "forbidden\n")) << denied.err;
  EXPECT_EQ(denied.out, "");
}

}  // namespace

namespace {

TEST_F(Records, OutputThatCannotBeWrittenFails) {
  const std::string answer = ListOf({SecretOf(record(kTest, 1))});
  for (std::vector<std::string> argv : {std::vector<std::string>{"status"}, std::vector<std::string>{"history", "--env", "test"},
                                        std::vector<std::string>{"history", "--env", "test", "--manifest"}}) {
    // This test calls binary_test::Run directly rather than run, so it writes the fake kubectl's
    // rules itself and collects no calls.
    write("script.json", json::array({{{"prefix", {"get", "secrets"}}, {"stdout", answer}}}).dump());
    // Every write to /dev/full fails, so each of the three outputs must report that it could not
    // be written and exit with status 1.
    auto o = binary_test::Run(argv, binary_test::Options{.workdir = dir_, .env = fakeKubectlEnv(), .stdoutFile = "/dev/full"});
    EXPECT_EQ(o.status, 1) << argv[0];
    EXPECT_TRUE(o.err.ends_with("Error: unable to write to standard output\n")) << argv[0] << ": " << o.err;
  }
}

}  // namespace

namespace {

// The first byte of text that a terminal would act on rather than show: a C0 control but
// the line feed, DEL, a C1 control (NEL and CSI among them), a line or paragraph separator or
// a bidi control; npos when there is none.
std::size_t actedOn(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes past the end read as 0, which no range below accepts, so a multi-byte form cut off at
    // the end of the text never matches.
    auto b = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
    if ((b(0) < 0x20 && b(0) != '\n') || b(0) == 0x7f) return i;
    // The two-byte UTF-8 form of the code points U+0080 to U+009F.
    if (b(0) == 0xC2 && b(1) >= 0x80 && b(1) <= 0x9F) return i;
    if (b(0) == 0xE2 && b(1) == 0x80 && b(2) >= 0xA8 && b(2) <= 0xAE) return i;
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9) return i;
  }
  return std::string::npos;
}

// Counts newline characters, so a last line without a newline is not counted.
std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Whoever may write a Secret in zelvan-system may plant a record: its texts reach the table
// one line per row with nothing a terminal acts on, and JSON and YAML as they are.
TEST_F(Records, PlantedTextsNeitherBreakLinesNorReachTheTerminal) {
  // Escape sequences, a carriage return and a line feed, followed by text shaped like another
  // history row.
  const std::string description = "apply\x1b]0;owned\x07\r\n2   fake row";
  const std::string error = "failed\xE2\x80\xA8" "2   fake row";
  const std::string version = "0.1.0\xC2\x85" "2   fake\xC2\x9B" "2J";
  const std::string time = "2026-12-17T18:00:00Z\xE2\x80\xA9\xE2\x80\xAE";
  const std::string goneName = "old\n\x1b[2Jenv fake";
  // Revision 2 is the newest test record, so its failure is what status reports for env test.
  Record planted = record(kTest, 2);
  planted.description = description;
  planted.status = release::RecordStatus::Failed;
  planted.error = error;
  planted.toolVersion = version;
  planted.time = time;
  // An environment whose name holds a newline and an escape sequence, so the escaping has to cover
  // the SCOPE column too.
  Record gone = record({ScopeKind::Env, goneName}, 1);
  gone.description = description;
  const std::string answer = ListOf({SecretOf(record(kTest, 1)), SecretOf(planted), SecretOf(gone)});

  auto history = run({"history", "--env", "test"}, answer);
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_EQ(actedOn(history.out), std::string::npos) << history.out;
  // One header and two rows: the planted line breaks must not add lines.
  EXPECT_EQ(lines(history.out), 3u) << history.out;
  // The table shows the planted description in quotes, with its control bytes written as escapes.
  EXPECT_NE(history.out.find("\"apply\\x1b]0;owned\\a\\r\\n2   fake row\""), std::string::npos) << history.out;

  auto status = run({"status"}, answer);
  EXPECT_EQ(status.status, 1) << "the last run of env test failed";
  EXPECT_EQ(actedOn(status.out), std::string::npos) << status.out;
  // One header, seven configured scopes and the one that was removed from the configuration.
  EXPECT_EQ(lines(status.out), 1u + 7u + 1u) << status.out;
  EXPECT_NE(status.out.find("\"env old\\n\\x1b[2Jenv fake\""), std::string::npos) << status.out;

  // JSON and YAML carry the texts as they are, escaped only as their syntax asks.
  auto js = run({"history", "--env", "test", "-o", "json"}, answer);
  EXPECT_EQ(js.status, 0) << js.err;
  EXPECT_EQ(actedOn(js.out), std::string::npos) << js.out;
  json rows = json::parse(js.out);
  // Newest first: rows[0] is the planted revision 2.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["description"], description);
  EXPECT_EQ(rows[0]["note"], error);
  EXPECT_EQ(rows[0]["toolVersion"], version);
  EXPECT_EQ(rows[0]["appliedAt"], time);
  auto sj = run({"status", "-o", "json"}, answer);
  json scopes = json::parse(sj.out);
  // Seven configured scopes and then env old, which is therefore scopes[7].
  ASSERT_EQ(scopes.size(), 8u);
  EXPECT_EQ(scopes[7]["name"], goneName);

  for (std::vector<std::string> argv :
       {std::vector<std::string>{"history", "--env", "test", "-o", "yaml"}, std::vector<std::string>{"status", "-o", "yaml"}}) {
    auto y = run(argv, answer);
    EXPECT_EQ(actedOn(y.out), std::string::npos) << y.out;
    // Nine lines per entry: eight status entries give 72 lines, two history entries give 18.
    EXPECT_EQ(lines(y.out), 9u * (argv[0] == "status" ? 8u : 2u)) << "one line per field: " << y.out;
  }
}

}  // namespace
