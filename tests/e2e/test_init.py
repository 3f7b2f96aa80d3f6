"""`zelvanctl init` with the real kubectl against the stand-in."""

import unittest

from harness import NAMESPACE, OPERATOR_GROUP, EndToEnd, manifest_documents, seeding

PRE_INIT_BANNER = '\nInvoking "kubectl apply" with pre-init YAML config...\n\n'
FINAL_BANNER = '\nInvoking "kubectl apply" with final init YAML config...\n\n'
WAIT_MESSAGE = "\nWaiting for cert manager's pods to be running before proceeding"
DONE_MESSAGE = "\nAll init jobs are complete, proceeding...\n\n"
OPERATOR_CRDS = {f"{plural}.{OPERATOR_GROUP}" for plural in (
    "zelvandatastores", "zelvandeployments", "zelvanenvironments", "zelvanorganizations", "zelvanroutes",
    "zelvantelemetries", "cassandradatareplications")}
# Each attempt of kubectl wait first reads every cert-manager deployment on its own (three in the
# stand-in's cert-manager); failing these reads fails the attempt at once, while the namespace
# listing that the tool makes first still answers.
SINGLE_DEPLOYMENT_READS = r"^GET /apis/apps/v1/namespaces/cert-manager/deployments/"
CERT_MANAGER_DEPLOYMENTS = 3


class InitTest(EndToEnd):

    def crds(self):
        return {n for n in self.names("CustomResourceDefinition", namespace=None) if n.endswith(OPERATOR_GROUP)}

    def test_installs_operators_waits_for_cert_manager_and_removes_the_install_job(self):
        self.start(auto_ready=True)
        run = self.zelvanctl("init")
        self.assertSucceeded(run)
        err = run.err
        self.assertLess(err.index(PRE_INIT_BANNER), err.index(WAIT_MESSAGE))
        self.assertLess(err.index(WAIT_MESSAGE), err.index(DONE_MESSAGE))
        self.assertLess(err.index(DONE_MESSAGE), err.index(FINAL_BANNER))
        self.assertIn("customresourcedefinition.apiextensions.k8s.io/zelvanenvironments.zelvan.orvane.io created",
                      err, "kubectl's output is echoed")
        self.assertEqual(self.crds(), OPERATOR_CRDS)
        self.assertIn("zelvan-controller-manager", self.names("Deployment", "zelvan-system"))
        self.assertIn(NAMESPACE, self.names("Namespace", namespace=None))
        self.assertNotIn("zelvan-resources-install", self.names("Job", "zelvan-system"))
        self.assertTrue(self.requests("DELETE", "/namespaces/zelvan-system/jobs/zelvan-resources-install"))
        waits = self.requests("GET", "/namespaces/cert-manager/deployments/cert-manager-webhook")
        self.assertTrue(waits, "kubectl wait read the webhook's deployment")

    def test_a_second_init_applies_both_stages_again(self):
        self.start(initialized=True, auto_ready=True)
        run = self.zelvanctl("init")
        self.assertSucceeded(run)
        self.assertIn("unchanged", run.err)
        self.assertEqual(self.crds(), OPERATOR_CRDS)

    def test_client_dry_run_needs_no_prerequisites_and_changes_nothing(self):
        # No Istio and no cert-manager: the kinds of cert-manager are unknown, which a client-side
        # dry run excuses, and the prerequisite test, the wait and the job removal are skipped.
        self.start(presets=())
        before = self.stored()
        run = self.zelvanctl("init", "--dry-run=client", "--print-yaml")
        self.assertSucceeded(run, stdout_empty=False)
        printed = self.assertPrinted(run)
        kinds = {d["kind"] for d in printed}
        self.assertLessEqual({"Namespace", "Job", "CustomResourceDefinition", "Deployment"}, kinds)
        self.assertNotIn("no matches for kind", run.err)
        self.assertNotIn(WAIT_MESSAGE, run.err)
        self.assertNotIn(DONE_MESSAGE, run.err)
        self.assertLess(run.err.index(PRE_INIT_BANNER), run.err.index(FINAL_BANNER))
        self.assertEqual(self.stored(), before)
        self.assertEqual(self.requests("DELETE"), [])
        self.assertEqual(self.requests("GET", "/namespaces/cert-manager/deployments"), [])

    def test_server_dry_run_of_a_reinstallation_stores_nothing_new(self):
        self.start(initialized=True, auto_ready=True)
        controller = self.cluster.get("apps", "Deployment", "zelvan-system", "zelvan-controller-manager")
        run = self.zelvanctl("init", "--dry-run=server")
        self.assertSucceeded(run)
        self.assertIn("(server dry run)", run.err)
        self.assertIn(WAIT_MESSAGE, run.err)
        self.assertIn(DONE_MESSAGE, run.err)
        for line in self.requests("POST") + self.requests("PATCH"):
            self.assertIn("dryRun=All", line)
        after = self.cluster.get("apps", "Deployment", "zelvan-system", "zelvan-controller-manager")
        self.assertEqual(after["metadata"]["resourceVersion"], controller["metadata"]["resourceVersion"])

    def test_missing_prerequisites(self):
        cases = [
            ((), "please install istio in istio-system namespace"),
            (("istio",), "please install cert manager in cert-manager namespace"),
        ]
        for presets, message in cases:
            with self.subTest(presets=presets):
                cluster = self.start(presets=presets)
                run = self.zelvanctl("init", cluster=cluster)
                self.assertFailed(run, message)
                self.assertNotIn(PRE_INIT_BANNER, run.err)
                self.assertEqual(self.requests("POST"), [])
                self.assertEqual(self.requests("PATCH"), [])

    def test_a_wait_that_never_succeeds_stops_before_the_final_stage(self):
        self.start(auto_ready=True, fail=SINGLE_DEPLOYMENT_READS,
                   seeds=[seeding.deployment("cert-manager-webhook", "cert-manager", available=False)])
        run = self.zelvanctl("init")
        self.assertFailed(run, "error waiting for init: error applying k8s config via kubectl: exit status 1")
        self.assertIn(WAIT_MESSAGE, run.err)
        for attempt in range(2, 6):
            self.assertIn(f"cert-manager not available yet: attempt {attempt} of 5\n", run.err)
        self.assertIn("cert-manager deployments not available: cert-manager-webhook\n"
                      "  see: kubectl -n cert-manager describe deployment cert-manager-webhook\nError: ", run.err)
        self.assertNotIn(DONE_MESSAGE, run.err)
        self.assertNotIn(FINAL_BANNER, run.err)
        self.assertEqual(self.crds(), set(), "the operators are not installed")
        self.assertIn("zelvan-resources-install", self.names("Job", "zelvan-system"), "the job is left for a re-run")
        self.assertEqual(len(self.requests("GET", "/namespaces/cert-manager/deployments/cert-manager-webhook")), 5)

    def test_a_wait_that_succeeds_on_the_third_attempt(self):
        self.start(auto_ready=True, fail=SINGLE_DEPLOYMENT_READS, fail_times=2 * CERT_MANAGER_DEPLOYMENTS)
        run = self.zelvanctl("init")
        self.assertSucceeded(run)
        failed = [r for r in self.requests("GET", "/namespaces/cert-manager/deployments/") if r.endswith(" 500")]
        self.assertEqual(len(failed), 2 * CERT_MANAGER_DEPLOYMENTS)
        self.assertIn(DONE_MESSAGE, run.err)
        self.assertEqual(self.crds(), OPERATOR_CRDS)
        self.assertNotIn("zelvan-resources-install", self.names("Job", "zelvan-system"))

    def test_no_cert_manager_deployments_fails_at_once(self):
        # cert-manager's kinds are served but its deployments are gone.
        definitions = [o for o in seeding.cert_manager() if o["kind"] not in ("Deployment", "Pod")]
        self.start(presets=("istio",), seeds=definitions, auto_ready=True)
        run = self.zelvanctl("init")
        self.assertFailed(run, "error waiting for init: no deployments in the cert-manager namespace")
        self.assertEqual(self.requests("GET", "/namespaces/cert-manager/deployments/"), [], "no kubectl wait ran")

    def test_server_dry_run_keeps_the_install_job(self):
        # The job as init renders it, left behind by an init that stopped before removing it.
        self.start(initialized=True)
        printed = manifest_documents(self.zelvanctl("init", "--dry-run=client", "--print-yaml").out)
        job = next(d for d in printed if d["kind"] == "Job")
        self.start(initialized=True, auto_ready=True, seeds=[job])
        run = self.zelvanctl("init", "--dry-run=server")
        self.assertSucceeded(run)
        self.assertIn('job.batch "zelvan-resources-install" deleted (server dry run)', run.err)
        self.assertIn("zelvan-resources-install", self.names("Job", "zelvan-system"))

    def test_missing_overrides_file(self):
        self.start()
        run = self.zelvanctl("init", "-f", "nosuch.yaml")
        self.assertFailed(run, "unable to load configuration: stat nosuch.yaml: no such file or directory")
        self.assertEqual(self.requests("POST"), [])


if __name__ == "__main__":
    unittest.main()
