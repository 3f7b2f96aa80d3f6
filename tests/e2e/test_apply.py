"""`zelvanctl apply` with the real kubectl against a stand-in where `init` has run."""

import unittest

from harness import ENV_NAMES, NAMESPACE, OPERATOR_GROUP, ORG_NAME, EndToEnd, identity, seeding

INVOKING = '\nInvoking "kubectl apply" with YAML config...\n\n'
CLEANSING = "cleansing older ZD's (v1alpha1) istio resources..."
PATCHING = "patching logger to enable upgrade..."
LOGGER = "zelvan-logger-zelvan-telemetry"


class ApplyTest(EndToEnd):

    def operator_objects(self):
        """(kind, name) of the operators' custom resources in the runtime plane's namespace."""
        return {(o["kind"], o["metadata"]["name"]) for o in self.cluster.objects(namespace=NAMESPACE)
                if o["apiVersion"].startswith(OPERATOR_GROUP + "/")}

    def operator_kinds(self):
        return {kind for kind, _ in self.operator_objects()}

    def test_each_selection_installs_its_components(self):
        environments = {("ZelvanEnvironment", ENV_NAMES["test"]), ("ZelvanEnvironment", ENV_NAMES["prod"])}
        cases = [
            (["--org"], {("ZelvanOrganization", ORG_NAME)}, None),
            (["--env", "test"], {("ZelvanEnvironment", ENV_NAMES["test"])}, None),
            (["--all-envs"], environments, None),
            (["--all-envs", "--env", "nosuch", "--org"], environments, None),
            (["--datastore"], None, {"ZelvanDatastore"}),
            (["--telemetry"], None, {"ZelvanTelemetry"}),
            (["--settings", "virtualhosts", "--env", "nosuch"], None, {"ZelvanRoute"}),
        ]
        for flags, objects, kinds in cases:
            with self.subTest(flags=flags):
                self.start(initialized=True, auto_ready=True, auto_pods=True)
                run = self.zelvanctl("apply", *flags)
                self.assertSucceeded(run)
                self.assertIn(INVOKING, run.err)
                if objects is not None:
                    self.assertEqual(self.operator_objects(), objects)
                else:
                    self.assertEqual(self.operator_kinds(), kinds)
        # What the telemetry and settings selections install beside their custom resources.
        self.assertTrue(self.names("Gateway"), "the virtual host's gateway")

    def test_telemetry_installs_the_logger_daemon_set(self):
        self.start(initialized=True, auto_ready=True, auto_pods=True)
        self.assertSucceeded(self.zelvanctl("apply", "--telemetry"))
        self.assertIn(LOGGER, self.names("DaemonSet"))

    def test_no_selection_installs_every_component_and_prints_what_it_applies(self):
        self.start(initialized=True, auto_ready=True, auto_pods=True)
        run = self.zelvanctl("apply", "--print-yaml")
        self.assertSucceeded(run, stdout_empty=False)
        printed = self.assertPrinted(run)
        self.assertEqual(self.operator_kinds(),
                         {"ZelvanOrganization", "ZelvanEnvironment", "ZelvanDatastore", "ZelvanTelemetry",
                          "ZelvanRoute"})
        stored = self.stored()
        for doc in printed:
            kind, namespace, name = identity(doc)
            self.assertTrue((kind, namespace, name) in stored or (kind, NAMESPACE, name) in stored,
                            f"printed but not applied: {kind} {namespace}/{name}")
        self.assertLess(run.err.index(CLEANSING), run.err.index(PATCHING))
        self.assertLess(run.err.index(PATCHING), run.err.index(INVOKING))

    def test_older_release_resources_are_removed_only_outside_a_dry_run(self):
        # legacy-istio: a gateway and a virtual service owned by a v1alpha1 ZelvanDeployment,
        # one gateway owned by a current one and one unowned virtual service. A server dry run
        # asks the API server about each deletion and the patch; a client dry run skips them.
        cases = [
            ([], True, True),
            (["--dry-run=server"], False, True),
            (["--dry-run=client"], False, False),
        ]
        for flags, removes, asks in cases:
            with self.subTest(flags=flags):
                self.start(presets=("legacy-istio:" + NAMESPACE,), initialized=True, auto_ready=True)
                run = self.zelvanctl("apply", "--all-envs", *flags)
                self.assertSucceeded(run)
                gateways, routes = self.names("Gateway"), self.names("VirtualService")
                self.assertIn("current-gateway", gateways)
                self.assertIn("unowned-route", routes)
                self.assertEqual("legacy-gateway" not in gateways, removes)
                self.assertEqual("legacy-route" not in routes, removes)
                self.assertEqual(CLEANSING in run.err, asks)
                self.assertEqual(PATCHING in run.err, asks)
                # kubectl patch reads the daemon set first and stops there when it is missing.
                patch = self.requests(contains=f"/namespaces/{NAMESPACE}/daemonsets/{LOGGER}")
                self.assertEqual(bool(patch), asks)
                deletions = self.requests("DELETE", "legacy-")
                self.assertEqual(len(deletions), 2 if asks else 0)
                applied = not flags
                self.assertEqual(bool(self.names("ZelvanEnvironment")), applied)
                if flags == ["--dry-run=server"]:
                    self.assertIn('gateway.networking.istio.io "legacy-gateway" deleted (server dry run)', run.err)
                    self.assertIn("(server dry run)", run.err)

    def test_a_refused_logger_patch_does_not_stop_the_apply(self):
        # A daemon set's selector cannot change once stored, so the API refuses the patch that
        # removes its revision label; the tool goes on without a word.
        logger = seeding.deployment(LOGGER, NAMESPACE, labels={"app": "zelvan-logger", "revision": "r1"})
        logger["kind"] = "DaemonSet"
        del logger["spec"]["replicas"]
        self.start(initialized=True, auto_ready=True, seeds=[logger])
        run = self.zelvanctl("apply", "--org")
        self.assertSucceeded(run)
        patches = self.requests("PATCH", f"/daemonsets/{LOGGER}")
        self.assertEqual(len(patches), 1)
        self.assertTrue(patches[0].endswith(" 422"), patches)
        self.assertEqual(self.operator_objects(), {("ZelvanOrganization", ORG_NAME)})

    def test_failures(self):
        not_found = ('namespace not ready: unable to validate namespace readiness: exit status 1: '
                     f'Error from server (NotFound): namespaces "{NAMESPACE}" not found\n')
        cases = [
            ("operators missing, files not read", dict(presets=("prerequisites",)), ["-f", "nosuch.yaml"],
             "please run `zelvanctl init` to install zelvan operators"),
            ("istio missing", dict(presets=("cert-manager", "operator-crds")), [],
             "please install istio in istio-system namespace"),
            ("namespace missing", dict(presets=("prerequisites", "operator-crds")), [], not_found),
            ("namespace terminating",
             dict(initialized=True, seeds=[seeding.namespace(NAMESPACE, terminating=True)]), [],
             "namespace not ready: namespace status is Terminating"),
            ("kubectl refuses", dict(initialized=True, fail=r"^POST ", fail_status=500), ["--org"],
             "unable to exec kubectl: error applying k8s config via kubectl: exit status 1"),
        ]
        for name, cluster, flags, message in cases:
            with self.subTest(name):
                self.start(**cluster)
                before = self.stored()
                run = self.zelvanctl("apply", *flags)
                self.assertFailed(run, message)
                self.assertEqual(self.stored(), before)
                if name == "kubectl refuses":
                    self.assertIn("standin fault", run.err, "kubectl's own explanation is echoed")

    def test_a_selection_that_cannot_work_fails_before_the_clean_up(self):
        cases = [
            (["--env", "Staging"],
             "Staging env is not part of the setup (environments in the configuration: test, prod)"),
            (["--settings", "nosuch"], "--settings nosuch matches no template"),
            (["--dry-run=clinet"], 'Invalid dry-run value (clinet). Must be "none", "server", or "client".'),
        ]
        for flags, message in cases:
            with self.subTest(flags=flags):
                self.start(presets=("legacy-istio:" + NAMESPACE,), initialized=True)
                before = self.stored()
                run = self.zelvanctl("apply", *flags)
                self.assertFailed(run, message)
                self.assertNotIn(CLEANSING, run.err)
                self.assertNotIn(INVOKING, run.err)
                self.assertEqual(self.stored(), before)
                self.assertEqual(self.requests("DELETE") + self.requests("PATCH"), [])

    def test_a_narrowed_selection_is_reported(self):
        self.start(initialized=True, auto_ready=True)
        run = self.zelvanctl("apply", "--org", "--env", "test")
        self.assertSucceeded(run)
        self.assertIn("Warning: --env test selects environment components in place of the organisation's, "
                      "so --org is not applied\n", run.err)
        self.assertLess(run.err.index("Warning: "), run.err.index(CLEANSING))
        self.assertEqual(self.operator_objects(), {("ZelvanEnvironment", ENV_NAMES["test"])})


if __name__ == "__main__":
    unittest.main()
