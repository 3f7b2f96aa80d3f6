"""`zelvanctl apply` and `delete` with --concurrency: the stream in concurrent kubectl runs."""

import re
import unittest

from harness import ENV_NAMES, NAMESPACE, OPERATOR_GROUP, EndToEnd, identity, initialized_objects

APPLYING = '\nInvoking "kubectl apply" with YAML config...\n\n'
DELETING = '\nInvoking "kubectl delete" with YAML config...\n\n'
PART_FAILED = re.compile(r"Error: unable to exec kubectl: error applying k8s config via kubectl: exit status 1 "
                         r"\(part (\d+) of (\d+)\)\n$")


def kubectl_lines(err, banner):
    """kubectl's echoed lines: what follows the banner, in any order."""
    return sorted(err[err.index(banner) + len(banner):].splitlines())


class ConcurrencyTest(EndToEnd):

    def applied(self, *flags):
        self.start(initialized=True, auto_ready=True, auto_pods=True)
        run = self.zelvanctl("apply", "--all-envs", *flags)
        self.assertSucceeded(run)
        return run, self.stored()

    def test_apply_and_delete_in_parts_do_what_one_run_does(self):
        one_run, one_stored = self.applied()
        parts_run, parts_stored = self.applied("--concurrency", "3")
        self.assertEqual(parts_stored, one_stored)
        self.assertEqual(parts_run.err.count(APPLYING), 1)
        self.assertEqual(kubectl_lines(parts_run.err, APPLYING), kubectl_lines(one_run.err, APPLYING))

        before = self.stored()
        run = self.zelvanctl("delete", "--all-envs", "--concurrency", "3")
        self.assertSucceeded(run)
        self.assertEqual(run.err.count(DELETING), 1)
        self.assertTrue(self.stored() < before)
        self.assertFalse([o for o in self.cluster.objects(namespace=NAMESPACE)
                          if o["apiVersion"].startswith(OPERATOR_GROUP + "/")])

    def test_init_and_delete_all_put_the_prefix_around_the_parts(self):
        # init's streams hold the CRDs, namespaces and access rules that its other objects need.
        self.start(auto_ready=True, auto_pods=True)
        run = self.zelvanctl("init", "--concurrency", "3")
        self.assertSucceeded(run)
        # Pods, which the stand-in names at random, aside.
        self.assertEqual({i for i in self.stored() if i[0] != "Pod"},
                         {identity(o) for o in initialized_objects() if o["kind"] != "Pod"})
        self.assertSucceeded(self.zelvanctl("apply", "--all-envs", "--concurrency", "3"))

        run = self.zelvanctl("delete", "--all", "--concurrency", "3")
        self.assertSucceeded(run)
        self.assertFalse([n for n in self.names("CustomResourceDefinition", namespace=None)
                          if n.endswith(OPERATOR_GROUP)])
        self.assertNotIn("zelvan-system", self.names("Namespace", namespace=None))
        deletions = self.requests("DELETE")
        last_crd = max(i for i, line in enumerate(deletions) if "/customresourcedefinitions/" in line)
        first_deployment = min(i for i, line in enumerate(deletions) if "/deployments/" in line)
        self.assertLess(first_deployment, last_crd)

    def test_print_yaml_and_dry_run(self):
        self.start(initialized=True, auto_ready=True, auto_pods=True)
        before = self.stored()
        plain = self.zelvanctl("apply", "--all-envs", "--print-yaml", "--dry-run=client")
        run = self.zelvanctl("apply", "--all-envs", "--print-yaml", "--dry-run=server", "--concurrency", "4")
        self.assertSucceeded(run, stdout_empty=False)
        self.assertEqual(run.out, plain.out, "the whole stream, once")
        self.assertEqual(self.stored(), before)
        self.assertFalse([line for line in self.requests() if line.startswith(("POST", "PATCH", "PUT"))
                          and "dryRun=All" not in line])

    def test_a_failing_part_fails_the_command_after_every_part_ran(self):
        # The environments' objects are refused; every other part still goes through.
        self.start(initialized=True, auto_ready=True, auto_pods=True, fail=r"^(POST|PATCH) .*/zelvanenvironments")
        run = self.zelvanctl("apply", "--all-envs", "--concurrency", "3")
        self.assertEqual(run.status, 1, self.describe(run))
        match = PART_FAILED.search(run.err)
        self.assertIsNotNone(match, self.describe(run))
        self.assertEqual(self.names("ZelvanEnvironment"), set())
        self.assertTrue([s for s in self.names("Secret") if ENV_NAMES["test"] in s], "the parts without one went on")

        # The same parts deleted: the parts without the refused objects still remove theirs.
        self.start(initialized=True, auto_ready=True, auto_pods=True)
        self.assertSucceeded(self.zelvanctl("apply", "--all-envs"))
        self.cluster.set_faults(fail=r"^DELETE .*/zelvanenvironments/")
        run = self.zelvanctl("delete", "--all-envs", "--concurrency", "3")
        self.assertEqual(run.status, 1, self.describe(run))
        self.assertIsNotNone(PART_FAILED.search(run.err), self.describe(run))
        self.assertEqual(self.names("ZelvanEnvironment"), set(ENV_NAMES.values()))
        self.assertFalse([s for s in self.names("Secret") if ENV_NAMES["test"] in s], "the parts without one went on")


if __name__ == "__main__":
    unittest.main()
