"""Day two with the real kubectl against the stand-in: the release records that init, apply and
rollback write, and what history, status --drift, diff --prune, apply --prune and rollback make
of them, checked against what the stand-in stores."""

import base64
import json
import unittest

from harness import ENV_NAMES, NAMESPACE, OPERATOR_GROUP, EndToEnd, identity, manifest_documents

RECORD_NAMESPACE = "zelvan-system"
MANAGED_BY = "app.kubernetes.io/managed-by"
# The prod environment's poll interval in the example overrides, and the one the second apply sets.
FIRST_POLL = "    pollInterval: 60\n"
SECOND_POLL = "    pollInterval: 90\n"
# The test environment's block in the example overrides, from its name to the next environment's.
TEST_ENV_START = "  - name: test\n"
PROD_ENV_START = "  - name: prod\n"
NEVER_PRUNED = ("Namespace", "CustomResourceDefinition")
WRITE_METHODS = ("POST", "PUT", "PATCH", "DELETE")


def is_record(obj):
    meta = obj["metadata"]
    return meta.get("namespace") == RECORD_NAMESPACE and meta.get("labels", {}).get(MANAGED_BY) == "zelvanctl"


class DayTwoTest(EndToEnd):

    # ---- what the stand-in holds

    def installed(self):
        """Every stored object but the release records, with its resource version: a change to any
        of them shows."""
        return {identity(o): o["metadata"].get("resourceVersion") for o in self.cluster.objects() if not is_record(o)}

    def writes(self):
        """Requests that changed what the stand-in stores: writes that were no dry run."""
        return [line for line in self.requests()
                if line.split(" ", 1)[0] in WRITE_METHODS and "dryRun=All" not in line]

    def records(self):
        return {o["metadata"]["name"]: o for o in self.cluster.objects(kind="Secret", namespace=RECORD_NAMESPACE)
                if is_record(o)}

    def environment(self, env):
        return self.cluster.get(OPERATOR_GROUP, "ZelvanEnvironment", NAMESPACE, ENV_NAMES[env])

    def overrides(self):
        with open(f"{self.workdir.path}/overrides.yaml", encoding="utf-8") as f:
            return f.read()

    # ---- the tool's answers

    def history(self, env):
        run = self.zelvanctl("history", "--env", env, "-o", "json")
        self.assertSucceeded(run, stdout_empty=False)
        return json.loads(run.out)

    def status(self, expected_exit):
        """status --drift as JSON: {scope: row}; standard error carries no error."""
        run = self.zelvanctl("status", "--drift", "-o", "json")
        self.assertEqual(run.status, expected_exit, self.describe(run))
        self.assertNotIn("Error:", run.err, self.describe(run))
        return {row["scope"]: row for row in json.loads(run.out)}

    def assertDrift(self, rows, expected):
        self.assertEqual({scope: rows[scope]["drift"] for scope in expected}, expected,
                         json.dumps(rows, indent=1))

    def test_records_drift_prune_and_rollback(self):
        self.start(initialized=True, auto_ready=True, auto_pods=True)
        self.assertSucceeded(self.zelvanctl("apply", "--all-envs"))

        # ---- status --drift: nothing drifted, then a hand edit of a live object shows; it writes
        # nothing.
        writes = self.writes()
        rows = self.status(0)
        self.assertEqual(self.writes(), writes)
        self.assertDrift(rows, {"init": "in sync", "env test": "in sync", "env prod": "in sync"})
        self.assertIsNone(rows["org"]["drift"], "never applied, so not diffed")
        patched = self.cluster.kubectl("patch", "ZelvanEnvironment", ENV_NAMES["test"], "-n", NAMESPACE,
                                       "--type=merge", "-p", '{"spec": {"projectID": "edited-by-hand"}}')
        self.assertEqual(patched.returncode, 0, patched.stderr)
        rows = self.status(1)
        self.assertDrift(rows, {"init": "in sync", "env test": "drifted", "env prod": "in sync"})
        # A diff that cannot read the live objects is no answer: neither "in sync" nor "drifted".
        self.cluster.set_faults(fail=r"^GET /apis/zelvan\.orvane\.io/[^/]+/namespaces/[^/]+/zelvanenvironments/",
                                status=500)
        rows = self.status(2)
        self.assertDrift(rows, {"init": "in sync", "env test": "unknown", "env prod": "unknown"})
        self.assertTrue(rows["env test"]["note"].startswith("kubectl diff: exit status "), rows["env test"])
        self.cluster.set_faults(fail=None)
        # An apply puts the recorded content back.
        self.assertSucceeded(self.zelvanctl("apply", "--env", "test"))
        self.assertDrift(self.status(0), {"env test": "in sync"})

        # ---- a changed environment: a second revision in its history.
        original = self.overrides()
        self.assertIn(FIRST_POLL, original)
        self.write_overrides(original.replace(FIRST_POLL, SECOND_POLL))
        self.assertSucceeded(self.zelvanctl("apply", "--all-envs"))
        self.assertEqual(self.environment("prod")["spec"]["pollInterval"], 90)
        revisions = self.history("prod")
        self.assertEqual([(r["revision"], r["status"]) for r in revisions], [(2, "deployed"), (1, "superseded")])

        # ---- rollback to the first revision: the live object has its first content again.
        self.assertSucceeded(self.zelvanctl("rollback", "--env", "prod", "--revision", "1"))
        self.assertEqual(self.environment("prod")["spec"]["pollInterval"], 60)
        self.assertEqual([(r["revision"], r["description"]) for r in self.history("prod")][0], (3, "rollback to 1"))
        self.assertDrift(self.status(0), {"env prod": "in sync"})

        # ---- the test environment taken out of the configuration, prod's as it was rolled back to.
        test_objects = {identity(o) for o in manifest_documents(
            self.zelvanctl("template", "--env", "test").out)}
        self.assertTrue(test_objects)
        start, end = original.index(TEST_ENV_START), original.index(PROD_ENV_START)
        self.write_overrides(original[:start] + original[end:])
        deleted = {o for o in test_objects if o[0] not in NEVER_PRUNED}

        before, records_before = self.installed(), self.records()
        run = self.zelvanctl("diff", "--all-envs", "--prune")
        self.assertEqual(run.status, 1, self.describe(run))
        listed = {line for line in run.out.splitlines() if line.startswith("apply --prune would delete ")}
        self.assertEqual(listed, {f"apply --prune would delete {kind} {ns}/{name} (env test)"
                                  for kind, ns, name in deleted}, self.describe(run))
        self.assertEqual(self.installed(), before, "diff changes nothing")

        run = self.zelvanctl("apply", "--all-envs", "--prune", "--dry-run=server")
        self.assertSucceeded(run)
        self.assertEqual(self.installed(), before, "a server dry run deletes nothing")
        self.assertEqual(self.records(), records_before, "and records nothing")

        # ---- a record that cannot be read: --prune refuses before any change.
        last_test = max((r for r in records_before if ".env-test." in r), key=lambda n: int(n.rsplit(".v", 1)[1]))
        original = records_before[last_test]["data"]["stream"]
        corrupt = base64.b64encode(b"\0\0\0").decode()
        patch = json.dumps({"data": {"stream": corrupt}})
        done = self.cluster.kubectl("patch", "secret", last_test, "-n", RECORD_NAMESPACE, "--type=merge", "-p", patch)
        self.assertEqual(done.returncode, 0, done.stderr)
        writes = self.writes()
        run = self.zelvanctl("apply", "--all-envs", "--prune")
        self.assertEqual((run.status, run.out), (1, ""), self.describe(run))
        self.assertEqual(self.writes(), writes, "refused before any change")
        error = run.err[run.err.index("Error: "):]
        self.assertTrue(error.startswith(f"Error: unable to prune env test: unable to read release record {last_test}: "),
                        self.describe(run))
        self.assertTrue(error.endswith("; apply without --prune writes a fresh record\n"), self.describe(run))
        self.assertEqual(self.installed(), before, "refused before any change")
        self.assertEqual(set(self.records()), set(records_before), "no record written")
        done = self.cluster.kubectl("patch", "secret", last_test, "-n", RECORD_NAMESPACE, "--type=merge", "-p",
                                    json.dumps({"data": {"stream": original}}))
        self.assertEqual(done.returncode, 0, done.stderr)

        # ---- apply --prune deletes the test environment's objects and records, and nothing else.
        run = self.zelvanctl("apply", "--all-envs", "--prune")
        self.assertSucceeded(run)
        after = self.installed()
        self.assertEqual(set(before) - set(after), deleted, self.describe(run))
        self.assertEqual(set(after) - set(before), set())
        rewritten = {k for k, v in after.items() if before[k] != v}
        self.assertEqual(rewritten, set(), "the objects kept are not written again")
        self.assertEqual([r for r in self.records() if ".env-test." in r], [])
        rows = self.status(0)
        self.assertNotIn("env test", rows)


if __name__ == "__main__":
    unittest.main()
