"""The installed tree (what the release tarball holds) works as operators use it: run from its
own directory with the example overrides, against the stand-in with the real kubectl."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import EndToEnd, kubectl_dir, zelvanctl_path

BUILD_DIR = os.path.dirname(zelvanctl_path())
CMAKE = os.environ.get("ZELVAN_CMAKE") or "cmake"


class PackageTest(EndToEnd):

    def install(self):
        prefix = tempfile.mkdtemp(prefix="zelvan-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        done = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return prefix

    def test_layout(self):
        prefix = self.install()
        for path in ("zelvanctl", "config/values.yaml", "templates/zelvan-environments.yaml",
                     "plugins/zelvan-operators/zelvan-crds.yaml", "examples/overrides.yaml",
                     "share/man/man1/zelvanctl.1", "share/bash-completion/completions/zelvanctl",
                     "share/zsh/site-functions/_zelvanctl", "share/fish/vendor_completions.d/zelvanctl.fish"):
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
        self.assertTrue(os.access(os.path.join(prefix, "zelvanctl"), os.X_OK))

    def test_installed_tool_runs_from_its_directory(self):
        prefix = self.install()
        cluster = self.start(initialized=True)
        env = dict(cluster.env, PATH=kubectl_dir() + os.pathsep + os.environ.get("PATH", ""))
        run = subprocess.run([os.path.join(prefix, "zelvanctl"), "apply", "--all-envs", "--dry-run=server",
                              "-f", "examples/overrides.yaml"], cwd=prefix, env=env, capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("zelvanenvironment.zelvan.orvane.io/example-org-test-dbef47e created (server dry run)", run.stderr)


if __name__ == "__main__":
    unittest.main()
