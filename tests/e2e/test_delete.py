"""`zelvanctl delete` with the real kubectl against a stand-in where `init` and `apply` have run."""

import unittest

from harness import ENV_NAMES, NAMESPACE, OPERATOR_GROUP, ORG_NAME, EndToEnd

INVOKING = '\nInvoking "kubectl delete" with YAML config...\n\n'


class DeleteTest(EndToEnd):

    def installed(self, **switches):
        """A stand-in holding what `init` and `apply` (every component) install."""
        self.start(initialized=True, auto_ready=True, auto_pods=True, **switches)
        run = self.zelvanctl("apply")
        self.assertSucceeded(run)

    def operator_objects(self):
        return {(o["kind"], o["metadata"]["name"]) for o in self.cluster.objects(namespace=NAMESPACE)
                if o["apiVersion"].startswith(OPERATOR_GROUP + "/")}

    def operator_crds(self):
        return {n for n in self.names("CustomResourceDefinition", namespace=None) if n.endswith(OPERATOR_GROUP)}

    def test_one_environment(self):
        self.installed()
        run = self.zelvanctl("delete", "--env", "test")
        self.assertSucceeded(run)
        self.assertIn(INVOKING, run.err)
        kept = self.operator_objects()
        self.assertNotIn(("ZelvanEnvironment", ENV_NAMES["test"]), kept)
        self.assertIn(("ZelvanEnvironment", ENV_NAMES["prod"]), kept)
        self.assertIn(("ZelvanOrganization", ORG_NAME), kept)
        self.assertFalse([s for s in self.names("Secret") if ENV_NAMES["test"] in s])
        self.assertTrue([s for s in self.names("Secret") if ENV_NAMES["prod"] in s])

    def test_no_selection_removes_every_component_and_keeps_the_operators(self):
        self.installed()
        run = self.zelvanctl("delete")
        self.assertSucceeded(run)
        self.assertEqual(self.operator_objects(), set())
        self.assertEqual(self.names("DaemonSet"), set())
        self.assertEqual(self.names("Gateway"), set())
        self.assertEqual(len(self.operator_crds()), 7)
        self.assertIn("zelvan-controller-manager", self.names("Deployment", "zelvan-system"))
        self.assertIn(NAMESPACE, self.names("Namespace", namespace=None))

    def test_all_removes_components_then_operators_then_init_resources(self):
        self.installed()
        run = self.zelvanctl("delete", "--all", "--print-yaml")
        self.assertSucceeded(run, stdout_empty=False)
        self.assertEqual(run.err.count(INVOKING), 1)
        printed = self.assertPrinted(run)
        self.assertIn("CustomResourceDefinition", {d["kind"] for d in printed})
        self.assertEqual(self.operator_crds(), set())
        namespaces = self.names("Namespace", namespace=None)
        self.assertNotIn("zelvan-system", namespaces)
        self.assertNotIn(NAMESPACE, namespaces)
        self.assertIn("cert-manager", namespaces, "the prerequisites stay")
        deletions = self.requests("DELETE")
        first = {what: next(i for i, line in enumerate(deletions) if what in line)
                 for what in ("/zelvanenvironments/", "/customresourcedefinitions/", "/jobs/zelvan-resources-install",
                              f"/namespaces/{NAMESPACE} ")}
        self.assertLess(first["/zelvanenvironments/"], first["/customresourcedefinitions/"])
        self.assertLess(first["/customresourcedefinitions/"], first["/jobs/zelvan-resources-install"])
        self.assertLess(first["/jobs/zelvan-resources-install"], first[f"/namespaces/{NAMESPACE} "])

    def test_a_dry_run_removes_nothing(self):
        # Passed on to kubectl as apply passes it: asking for a dry run must never cost the
        # installation.
        for mode in ("client", "server"):
            with self.subTest(mode=mode):
                self.installed()
                before = self.stored()
                run = self.zelvanctl("delete", "--all", f"--dry-run={mode}")
                self.assertSucceeded(run)
                self.assertIn("(dry run)" if mode == "client" else "(server dry run)", run.err)
                self.assertEqual(self.stored(), before)

    def test_failures(self):
        cases = [
            ("unknown environment", ["--env", "nosuch"],
             "nosuch env is not part of the setup (environments in the configuration: test, prod)"),
            ("unknown settings", ["--settings", "nosuch"], "--settings nosuch matches no template"),
            ("kubectl refuses", ["--all"], "unable to exec kubectl: error applying k8s config via kubectl: exit status 1"),
            ("missing overrides", ["-f", "nosuch.yaml"],
             "unable to load configuration: stat nosuch.yaml: no such file or directory"),
        ]
        for name, flags, message in cases:
            with self.subTest(name):
                self.start(initialized=True, auto_ready=True, fail=r"^DELETE " if name == "kubectl refuses" else None)
                before = self.stored()
                run = self.zelvanctl("delete", *flags)
                self.assertFailed(run, message)
                self.assertEqual(self.stored(), before, "the operators stay when the components' deletion fails")
                if name in ("unknown environment", "unknown settings"):
                    self.assertIn(INVOKING, run.err)
                    self.assertEqual(self.requests("DELETE"), [])


if __name__ == "__main__":
    unittest.main()
