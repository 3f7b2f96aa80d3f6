"""`zelvanctl diff` with the real kubectl against the stand-in: what apply or init would change,
with nothing in the cluster changed."""

import os
import unittest

from harness import NAMESPACE, EndToEnd, seeding

LOGGER = "zelvan-logger-zelvan-telemetry"
WRITE_METHODS = ("POST", "PUT", "PATCH", "DELETE")
# The test environment's key in the example overrides, and another one.
OLD_KEY = "YjA4NDRiMjg5ODk1MmM0MTA3NWZmNzFmZjkxZDAxNjY="
NEW_KEY = "MDAxMTIyMzM0NDU1NjY3Nzg4OTlhYWJiY2NkZGVlZmY="


class DiffTest(EndToEnd):

    def writes(self):
        """Requests that changed what the stand-in stores: writes that were no dry run."""
        return [line for line in self.requests()
                if line.split(" ", 1)[0] in WRITE_METHODS and "dryRun=All" not in line]

    def assertDiffStatus(self, run, status):
        self.assertEqual(run.status, status, self.describe(run))
        self.assertNotIn("Error:", run.err, self.describe(run))

    def test_clean_after_apply_and_a_changed_override_shows_masked(self):
        self.start(initialized=True, auto_ready=True, auto_pods=True)
        self.assertSucceeded(self.zelvanctl("apply", "--all-envs"))
        stored, writes = self.cluster.objects(), self.writes()

        run = self.zelvanctl("diff", "--all-envs")
        self.assertDiffStatus(run, 0)
        self.assertEqual(run.out, "")
        self.assertIn('Invoking "kubectl diff" with YAML config', run.err)

        with open(os.path.join(self.workdir.path, "overrides.yaml"), encoding="utf-8") as f:
            overrides = f.read()
        self.assertIn(OLD_KEY, overrides)
        self.write_overrides(overrides.replace(OLD_KEY, NEW_KEY))
        run = self.zelvanctl("diff", "--all-envs")
        self.assertDiffStatus(run, 1)
        # The environment's keys secret differs; kubectl shows its values masked.
        self.assertIn("*** (before)", run.out)
        self.assertIn("*** (after)", run.out)
        for key in (OLD_KEY, NEW_KEY):
            self.assertNotIn(key, run.out)

        self.assertEqual(self.cluster.objects(), stored)
        self.assertEqual(self.writes(), writes)

    def test_lists_the_clean_up_without_making_it(self):
        logger = seeding.deployment(LOGGER, NAMESPACE, labels={"app": "zelvan-logger", "revision": "r1"})
        logger["kind"] = "DaemonSet"
        del logger["spec"]["replicas"]
        self.start(presets=("legacy-istio:" + NAMESPACE,), initialized=True, auto_ready=True, seeds=[logger])
        stored = self.cluster.objects()
        run = self.zelvanctl("diff", "--org")
        self.assertDiffStatus(run, 1)
        self.assertTrue(run.out.startswith(
            f"apply would delete gateway {NAMESPACE}/legacy-gateway, which an older release owns\n"
            f"apply would delete virtualservice {NAMESPACE}/legacy-route, which an older release owns\n"
            f"apply would patch DaemonSet {NAMESPACE}/{LOGGER} to remove the revision label from its selector\n"),
            self.describe(run))
        self.assertNotIn("current-gateway", run.out)
        self.assertNotIn("unowned-route", run.out)
        self.assertEqual(self.cluster.objects(), stored)
        self.assertEqual(self.writes(), [])

    def test_init_streams(self):
        # Before init, its streams create everything: objects in the namespaces they create are
        # shown as new, secrets masked, and nothing is written. After it, only the install job
        # that init deletes once it has run shows again.
        self.start()
        run = self.zelvanctl("diff", "--init")
        self.assertDiffStatus(run, 1)
        new = {line.split("/")[-1] for line in run.out.splitlines() if line.startswith("diff -u -N /dev/null NEW/")}
        self.assertIn("batch.v1.Job.zelvan-system.zelvan-resources-install", new, self.describe(run))
        self.assertTrue(all(".zelvan-system." in name or f".{NAMESPACE}." in name for name in new), new)
        secrets = [line for line in run.out.splitlines() if line.startswith("+kind: Secret")]
        if secrets:
            self.assertNotRegex(run.out, r"\n\+  [A-Za-z0-9_.-]+: [A-Za-z0-9+/]{24,}={0,2}\n")
        self.assertEqual(self.writes(), [])
        self.start(initialized=True, auto_ready=True)
        stored = self.cluster.objects()
        run = self.zelvanctl("diff", "--init")
        self.assertDiffStatus(run, 1)
        changed = {line.split("/")[-1] for line in run.out.splitlines() if line.startswith("diff ")}
        self.assertEqual(changed, {"batch.v1.Job.zelvan-system.zelvan-resources-install"}, self.describe(run))
        self.assertEqual(self.cluster.objects(), stored)
        self.assertEqual(self.writes(), [])

    def test_failures_exit_with_two(self):
        cases = [
            ("operators missing", dict(presets=("prerequisites",)), [],
             "please run `zelvanctl init` to install zelvan operators"),
            ("unknown environment", dict(initialized=True), ["--env", "nosuch"],
             "nosuch env is not part of the setup (environments in the configuration: test, prod)"),
        ]
        for name, cluster, flags, message in cases:
            with self.subTest(name):
                self.start(**cluster)
                run = self.zelvanctl("diff", *flags)
                self.assertEqual(run.status, 2, self.describe(run))
                self.assertEqual(run.out, "", self.describe(run))
                self.assertTrue(run.err.endswith(f"Error: {message}\n"), self.describe(run))
                self.assertEqual(self.writes(), [])


if __name__ == "__main__":
    unittest.main()
