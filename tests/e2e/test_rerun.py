"""Running `zelvanctl init` and `apply` again on the same configuration: the streams render the
same text every time, and the cluster reports every object unchanged."""

import re
import unittest

from harness import EndToEnd, identity

# kubectl apply's report of one object, such as "secret/zelvan-webhook-ca unchanged".
OBJECT_LINE = re.compile(r"^(\S+/\S+) (created|configured|unchanged)$", re.MULTILINE)
# Every init deletes the install job once cert-manager is ready, so the next init creates it anew.
INSTALL_JOB = "job.batch/zelvan-resources-install"
WEBHOOK_CONFIGURATIONS = (("MutatingWebhookConfiguration", "zelvan-mutating-webhook-configuration"),
                          ("ValidatingWebhookConfiguration", "zelvan-validating-webhook-configuration"))
# What cert-manager's CA injector writes into each webhook of an annotated configuration.
INJECTED_BUNDLE = "LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCg=="


class RerunTest(EndToEnd):

    def reports(self, run):
        """(object, verdict) of each object that kubectl applied."""
        return OBJECT_LINE.findall(run.err)

    def versions(self):
        """The resource version of every object installed; the release records, of which every
        run adds one per scope, are the tool's own history and not counted."""
        return {identity(o): o["metadata"]["resourceVersion"] for o in self.cluster.objects()
                if o["metadata"].get("labels", {}).get("app.kubernetes.io/managed-by") != "zelvanctl"}

    def inject_ca_bundles(self):
        """Writes caBundle as cert-manager's CA injector would; the stand-in runs no controllers."""
        for kind, name in WEBHOOK_CONFIGURATIONS:
            patch = '[{"op": "add", "path": "/webhooks/0/clientConfig/caBundle", "value": "%s"}]' % INJECTED_BUNDLE
            done = self.cluster.kubectl("patch", kind, name, "--type=json", "-p", patch)
            self.assertEqual(done.returncode, 0, done.stderr)

    def ca_bundles(self):
        return [self.cluster.get("admissionregistration.k8s.io", kind, "", name)["webhooks"][0]["clientConfig"]
                .get("caBundle") for kind, name in WEBHOOK_CONFIGURATIONS]

    def test_the_same_configuration_renders_the_same_streams(self):
        self.start(initialized=True)
        for command in (["init"], ["apply"], ["apply", "--all-envs"], ["apply", "--settings", "virtualhosts"]):
            with self.subTest(command=command):
                first, second = (self.zelvanctl(*command, "--dry-run=client", "--print-yaml") for _ in range(2))
                self.assertSucceeded(first, stdout_empty=False)
                self.assertSucceeded(second, stdout_empty=False)
                self.assertEqual(first.out, second.out)

    def test_a_second_init_and_apply_leave_every_object_unchanged(self):
        self.start(auto_ready=True, auto_pods=True)
        self.assertSucceeded(self.zelvanctl("init"))
        self.assertSucceeded(self.zelvanctl("apply"))
        self.inject_ca_bundles()
        stored = self.versions()

        for command in (["init"], ["apply"]):
            with self.subTest(command=command):
                run = self.zelvanctl(*command, "--print-yaml")
                self.assertSucceeded(run, stdout_empty=False)
                reports = self.reports(run)
                self.assertEqual(len(reports), len(self.assertPrinted(run)), self.describe(run))
                changed = [report for report in reports if report[1] != "unchanged"]
                expected = [(INSTALL_JOB, "created")] if command == ["init"] else []
                self.assertEqual(changed, expected, self.describe(run))

        self.assertEqual(self.ca_bundles(), [INJECTED_BUNDLE] * 2, "the injected bundles are kept")
        self.assertEqual(self.versions(), stored, "no object was written again")


if __name__ == "__main__":
    unittest.main()
