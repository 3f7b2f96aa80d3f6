"""--kubeconfig and --context against a stand-in whose kubeconfig is not kubectl's default: the
environment's KUBECONFIG names a cluster that does not answer."""

import os
import shutil
import tempfile
import unittest

from harness import ORG_NAME, EndToEnd, run_zelvanctl

UNREACHABLE = "http://127.0.0.1:9"
KUBECONFIG = """apiVersion: v1
kind: Config
clusters:
- name: elsewhere
  cluster:
    server: {elsewhere}
- name: standin
  cluster:
    server: {standin}
contexts:
- name: elsewhere
  context:
    cluster: elsewhere
    user: standin
- name: lab-east
  context:
    cluster: standin
    user: standin
current-context: elsewhere
users:
- name: standin
  user: {{}}
"""


class Targeted:
    """What run_zelvanctl needs of a cluster: the environment to run in."""

    def __init__(self, env):
        self.env = env


class TargetingTest(EndToEnd):

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="zelvan-home-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.home, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def targeted(self, *args):
        """Runs the tool with KUBECONFIG at a cluster that does not answer and no ~/.kube."""
        elsewhere = self.write("elsewhere", KUBECONFIG.format(elsewhere=UNREACHABLE, standin=UNREACHABLE))
        env = dict(self.cluster.env, KUBECONFIG=elsewhere, HOME=self.home)
        return run_zelvanctl(Targeted(env), self.workdir, *args)

    def test_kubeconfig_reaches_every_command(self):
        self.start(initialized=True, auto_ready=True, auto_pods=True)
        kubeconfig = ["--kubeconfig", self.cluster.kubeconfig]
        self.assertEqual(self.targeted("apply", "--org").status, 1, "the default cluster does not answer")

        self.assertSucceeded(self.targeted("apply", "--org", *kubeconfig))
        self.assertIn(ORG_NAME, self.names("ZelvanOrganization"))
        run = self.targeted("diff", "--org", *kubeconfig)
        self.assertEqual(run.status, 0, self.describe(run))
        self.assertSucceeded(self.targeted("check-ready", *kubeconfig))
        self.assertSucceeded(self.targeted("init", "--dry-run=server", *kubeconfig))
        self.assertSucceeded(self.targeted("delete", "--org", *kubeconfig))
        self.assertEqual(self.names("ZelvanOrganization"), set())

    def test_context_chooses_the_cluster_and_names_it(self):
        self.start(initialized=True, auto_ready=True)
        kubeconfig = self.write("two-contexts", KUBECONFIG.format(elsewhere=UNREACHABLE, standin=self.cluster.url))
        # No cluster name in the configuration: the context's name stands in for it.
        with open(os.path.join(self.workdir.path, "overrides.yaml"), encoding="utf-8") as f:
            overrides = f.read().replace("  name: lab-cluster\n", "")
        self.write_overrides(overrides)
        run = self.targeted("apply", "--org", "--kubeconfig", kubeconfig, "--context", "lab-east", "--print-yaml")
        self.assertSucceeded(run, stdout_empty=False)
        self.assertIn('name: "lab-east"', run.out)
        self.assertIn(ORG_NAME, self.names("ZelvanOrganization"))


if __name__ == "__main__":
    unittest.main()
