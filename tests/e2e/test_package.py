"""The installed tree (what the release tarball holds) works as operators use it: run from its
own directory with the example overrides, against the stand-in with the real kubectl, and from
an operator's directory that holds only an overrides file and the key files it names."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import RUN_TIMEOUT, EndToEnd, Run, kubectl_dir, zelvanctl_path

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


    def operator_dir(self, prefix, with_keys=True):
        """A directory of the operator's own: the example overrides, and their key files at the
        relative paths the overrides name unless with_keys is false."""
        workdir = tempfile.mkdtemp(prefix="zelvan-operator-")
        self.addCleanup(shutil.rmtree, workdir, True)
        shutil.copy(os.path.join(prefix, "examples", "overrides.yaml"), os.path.join(workdir, "overrides.yaml"))
        if with_keys:
            shutil.copytree(os.path.join(prefix, "examples", "secrets"), os.path.join(workdir, "examples", "secrets"))
        return workdir

    def run_in(self, workdir, binary, *args, env=None):
        run_env = {"PATH": "/nonexistent", "HOME": workdir}
        run_env.update(env or {})
        proc = subprocess.run([binary, "template", "--cluster-name", "lab", "--all-envs", "--verbose", *args],
                              cwd=workdir, env=run_env, capture_output=True, text=True, timeout=RUN_TIMEOUT)
        return Run(proc.returncode, proc.stdout, proc.stderr)

    def test_home_directory_from_anywhere(self):
        prefix = self.install()
        workdir = self.operator_dir(prefix)
        installed = os.path.join(prefix, "zelvanctl")
        built = zelvanctl_path()   # its own directory holds no config/
        cases = [
            ("installed binary", installed, [], {}, f"home directory {prefix} (the binary's directory"),
            ("ZELVANCTL_HOME", built, [], {"ZELVANCTL_HOME": prefix},
             f"home directory {prefix} (from ZELVANCTL_HOME)"),
            ("--home over ZELVANCTL_HOME", built, ["--home", prefix], {"ZELVANCTL_HOME": "/nonexistent"},
             f"home directory {prefix} (from --home)"),
        ]
        streams = set()
        for name, binary, flags, env, debug in cases:
            with self.subTest(name):
                run = self.run_in(workdir, binary, *flags, env=env)
                self.assertEqual(run.status, 0, run.err)
                self.assertIn(debug, run.err)
                self.assertIn(f"Processing template file: {prefix}/templates/zelvan-environments.yaml", run.err)
                self.assertIn("kind: ZelvanEnvironment", run.out)
                streams.add(run.out)
        self.assertEqual(len(streams), 1, "every way to name the home renders the same stream")

        # The working directory wins over the binary's once it holds the defaults itself.
        for name in ("config", "templates", "plugins"):
            shutil.copytree(os.path.join(prefix, name), os.path.join(workdir, name))
        run = self.run_in(workdir, installed)
        self.assertEqual(run.status, 0, run.err)
        self.assertIn("home directory . (the working directory holds config/values.yaml)", run.err)
        self.assertIn("Processing template file: templates/zelvan-environments.yaml", run.err)

    def test_home_directory_failures(self):
        prefix = self.install()
        installed = os.path.join(prefix, "zelvanctl")
        # A home without the defaults says where it looked.
        run = self.run_in(self.operator_dir(prefix), installed, "--home", "/nonexistent")
        self.assertEqual(run.status, 1, run.err)
        self.assertTrue(run.err.endswith("Error: unable to load configuration: unable to load default config values: unable to read file: "
                                         "open /nonexistent/config/values.yaml: no such file or directory\n"), run.err)
        # Key paths stay relative to the working directory, not the home: a directory without
        # the key files is told which file is missing and which setting names it.
        run = self.run_in(self.operator_dir(prefix, with_keys=False), installed)
        self.assertEqual(run.status, 1, run.err)
        self.assertIn("Error: unable to load configuration: invalid configuration:\n", run.err)
        self.assertIn(": envs[0].serviceAccountPaths.runtime names examples/secrets/example-service-account.json: "
                      "no such file or directory (relative paths are read from the working directory)\n", run.err)


if __name__ == "__main__":
    unittest.main()
