"""`zelvanctl check-ready` with the real kubectl against the stand-in's pods."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import NAMESPACE, RUN_TIMEOUT, EndToEnd, kubectl_dir, seeding, without_loading_lines, zelvanctl_path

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
        self.assertEqual(without_loading_lines(run.err),
                         f"Checked {PREREQUISITE_PODS + 2} pods in 4 namespaces.\nAll containers are ready.\n")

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

    def test_pod_without_containers_ready_condition_is_not_ready(self):
        pending = seeding.pod("runtime-pending", NAMESPACE)
        pending["status"] = {"phase": "Pending",
                             "conditions": [{"type": "PodScheduled", "status": "False", "reason": "Unschedulable"}]}
        finished = seeding.pod("finished", NAMESPACE)
        finished["status"] = {"phase": "Succeeded"}
        self.start(seeds=[pending, finished])
        failures = [{"namespace": NAMESPACE, "pod": "runtime-pending", "reason": "Unschedulable", "status": "False"}]
        run = self.zelvanctl("check-ready")
        self.assertFailed(run, "ready check failed: one or more pods is not ready: "
                          + json.dumps(failures, separators=(",", ":")))

    def test_no_pods_at_all_is_said_before_the_confirmation(self):
        self.start(presets=())
        run = self.zelvanctl("check-ready")
        self.assertSucceeded(run)
        self.assertEqual(without_loading_lines(run.err),
                         'no pods found in namespaces "cert-manager", "istio-system", "zelvan-system", '
                         f'"{NAMESPACE}"\nAll containers are ready.\n')

    def test_stopped_server_fails_the_check(self):
        # The stand-in keeps its kubeconfig in a directory of this test, so that kubectl still
        # addresses the stopped server rather than a default one.
        workdir = tempfile.mkdtemp(prefix="zelvan-e2e-stopped-")
        self.addCleanup(shutil.rmtree, workdir, True)
        cluster = self.start(workdir=workdir)
        cluster.stop()
        unlisted = ("Error: ready check failed: unable to list the pods of namespace \"cert-manager\": "
                    "error executing 'kubectl get pods' command: exit status 1: ")

        run = self.zelvanctl("check-ready", cluster=cluster)
        self.assertEqual(run.status, 1, self.describe(run))
        self.assertNotIn("All containers are ready.", run.err, self.describe(run))
        last = run.err.splitlines()[-1] + "\n"
        self.assertTrue(last.startswith(unlisted), self.describe(run))
        self.assertIn(f":{cluster.port}", last, self.describe(run))

        run = self.zelvanctl("check-ready", "--format", "junit", cluster=cluster)
        self.assertEqual(run.status, 1, self.describe(run))
        report = next(line for line in run.err.splitlines() if line.startswith("<?xml"))
        self.assertIn('tests="4" failures="4"', report)
        self.assertEqual(re.findall(r'<testcase classname="([^"]*)" name="list pods" status="Unknown">', report),
                         ["cert-manager", "istio-system", "zelvan-system", NAMESPACE])
        self.assertTrue(run.err.splitlines()[-1].startswith(unlisted), self.describe(run))

    def test_missing_overrides_file_is_reported_before_any_cluster_query(self):
        self.start()
        run = self.zelvanctl("check-ready", "-f", "nosuch.yaml")
        self.assertFailed(run, "unable to load configuration: stat nosuch.yaml: no such file or directory")
        self.assertEqual(self.requests(contains="/pods"), [])


class CheckReadyWaitTest(EndToEnd):
    def start_waiting(self, *args):
        """Starts `zelvanctl check-ready ARGS` and returns it once it has said what it waits on."""
        env = dict(self.cluster.env)
        env["PATH"] = kubectl_dir() + os.pathsep + env.get("PATH", "")
        proc = subprocess.Popen([zelvanctl_path(), "check-ready", *args], cwd=self.workdir.path, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        seen = []
        for line in proc.stderr:
            seen.append(line)
            if "; waiting on " in line:
                return proc, seen
        self.fail("check-ready never said what it waits on:\n" + "".join(seen))

    def test_waits_until_the_pod_is_ready(self):
        self.start(seeds=[seeding.pod("runtime-0", NAMESPACE, ready=False)])
        proc, seen = self.start_waiting("--wait", "--timeout", "2m")
        self.assertEqual(seen[-1], f"{PREREQUISITE_PODS} of {PREREQUISITE_PODS + 1} pods ready; waiting on "
                                   f"{NAMESPACE}/runtime-0 (ContainersNotReady)\n")
        self.cluster.seed([seeding.pod("runtime-0", NAMESPACE)])
        out, rest = proc.communicate(timeout=RUN_TIMEOUT)
        self.assertEqual(proc.returncode, 0, "".join(seen) + rest)
        self.assertEqual(out, "")
        self.assertTrue(rest.endswith(f"Checked {PREREQUISITE_PODS + 1} pods in 4 namespaces.\n"
                                      "All containers are ready.\n"), rest)

    def test_time_runs_out(self):
        # --timeout alone implies --wait; the last round is reported as a single check.
        self.start(seeds=[seeding.pod("runtime-0", NAMESPACE, ready=False)])
        failures = [{"namespace": NAMESPACE, "pod": "runtime-0", "reason": "ContainersNotReady", "status": "False"}]
        # How many rounds fit in the time depends on the machine, so only the verdict is checked here.
        run = self.zelvanctl("check-ready", "--timeout", "2s")
        self.assertFailed(run, "ready check failed: one or more pods is not ready: "
                          + json.dumps(failures, separators=(",", ":")))

    def test_bad_timeout_fails_before_any_cluster_query(self):
        self.start()
        cases = [
            ("10", 'invalid argument "10" for "--timeout" flag: time: missing unit in duration "10"'),
            ("5 min", 'invalid argument "5 min" for "--timeout" flag: time: unknown unit " min" in duration "5 min"'),
            ("-1m", 'invalid argument "-1m" for "--timeout" flag: negative duration'),
        ]
        for value, message in cases:
            with self.subTest(value=value):
                self.assertFailed(self.zelvanctl("check-ready", "--wait", "--timeout", value), message)
        self.assertEqual(self.requests(contains="/pods"), [])


if __name__ == "__main__":
    unittest.main()
