"""`zelvanctl check-ready` with the real kubectl against the stand-in's pods."""

import json
import unittest

from harness import NAMESPACE, EndToEnd, seeding, without_loading_lines

# The prerequisites preset runs two Istio pods and three cert-manager pods, all ready.
PREREQUISITE_PODS = 5
SUITE = "vorn-internal/zelvan-orvane-setup"


class CheckReadyTest(EndToEnd):

    def test_every_pod_ready(self):
        # A finished job's pod counts as ready.
        self.start(seeds=[seeding.pod("runtime-1", NAMESPACE),
                          seeding.pod("install-job-x", "zelvan-system", ready=False, completed=True)])
        run = self.zelvanctl("check-ready")
        self.assertSucceeded(run)
        self.assertEqual(without_loading_lines(run.err), "All containers are ready.\n")

    def test_pods_not_ready(self):
        seeds = [seeding.pod("runtime-1", NAMESPACE),
                 seeding.pod("runtime-2", NAMESPACE, ready=False),
                 seeding.pod("install-job-x", "zelvan-system", ready=False, completed=True)]
        failures = [{"namespace": NAMESPACE, "pod": "runtime-2", "reason": "ContainersNotReady", "status": "False"}]
        tests = PREREQUISITE_PODS + len(seeds)
        report = ('<?xml version="1.0" encoding="UTF-8"?><testsuites>'
                  f'<testsuite tests="{tests}" failures="1" name="{SUITE}">'
                  f'<testcase classname="{NAMESPACE}" name="runtime-2" status="False">'
                  '<error message="ContainersNotReady"/></testcase></testsuite></testsuites>')
        console = "ready check failed: one or more pods is not ready: " + json.dumps(failures, separators=(",", ":"))
        self.start(seeds=seeds)
        cases = [
            ([], None),
            (["--format", "JUnit"], None),
            (["--format", "junit"], report),
        ]
        for flags, expected_report in cases:
            with self.subTest(flags=flags):
                run = self.zelvanctl("check-ready", *flags)
                if expected_report is None:
                    self.assertFailed(run, console)
                else:
                    self.assertSucceeded(run)
                    self.assertEqual(without_loading_lines(run.err), expected_report)

    def test_after_init_and_apply_on_a_stand_in_that_starts_pods(self):
        self.start(initialized=True, auto_ready=True, auto_pods=True)
        self.assertSucceeded(self.zelvanctl("apply", "--telemetry"))
        run = self.zelvanctl("check-ready", "--format", "junit")
        self.assertSucceeded(run)
        self.assertIn('failures="0"', run.err)
        pods = len(self.cluster.objects(kind="Pod"))
        self.assertIn(f'tests="{pods}"', run.err)

    def test_missing_overrides_file_is_reported_before_any_cluster_query(self):
        self.start()
        run = self.zelvanctl("check-ready", "-f", "nosuch.yaml")
        self.assertFailed(run, "unable to load configuration: stat nosuch.yaml: no such file or directory")
        self.assertEqual(self.requests(contains="/pods"), [])


if __name__ == "__main__":
    unittest.main()
