"""The shipped templates rendered on the example overrides: what a client-side dry run prints
must be accepted by the API server (a server-side dry run) once `init` has registered the
custom resource definitions."""

import unittest

from harness import EndToEnd


class ManifestTest(EndToEnd):

    def server_accepts(self, printed_run):
        printed = self.assertPrinted(printed_run)
        check = self.cluster.kubectl("apply", "--dry-run=server", "-f", "-", input=printed_run.out)
        self.assertEqual(check.returncode, 0, f"{check.stderr}\n--- stream\n{printed_run.out}")
        self.assertEqual(check.stdout.count("(server dry run)"), len(printed), check.stdout)
        return printed

    def test_all_environments(self):
        self.start(initialized=True)
        run = self.zelvanctl("apply", "--all-envs", "--dry-run=client", "--print-yaml")
        self.assertSucceeded(run, stdout_empty=False)
        printed = self.server_accepts(run)
        self.assertEqual(sum(d["kind"] == "ZelvanEnvironment" for d in printed), 2)

    def test_every_component_template(self):
        # One selection per template of templates/; the init templates are applied for real by
        # the init tests.
        self.start(initialized=True)
        for flags in (["--org"], ["--all-envs"], ["--datastore"], ["--telemetry"], ["--settings", "virtualhosts"]):
            with self.subTest(flags=flags):
                run = self.zelvanctl("apply", "--dry-run=client", "--print-yaml", *flags)
                self.assertSucceeded(run, stdout_empty=False)
                self.server_accepts(run)


if __name__ == "__main__":
    unittest.main()
