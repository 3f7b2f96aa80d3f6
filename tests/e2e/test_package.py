"""The installed tree (what the release tarball holds: bin/zelvanctl, its data in
share/zelvanctl/) works as operators use it: run from its data directory with the example
overrides, against the stand-in with the real kubectl, and from an operator's directory that
holds only an overrides file and the key files it names."""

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
        done = subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", prefix, "--strip"], capture_output=True,
                              text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return prefix

    def test_layout(self):
        prefix = self.install()
        for path in ("bin/zelvanctl", "share/zelvanctl/config/values.yaml",
                     "share/zelvanctl/templates/zelvan-environments.yaml",
                     "share/zelvanctl/plugins/zelvan-operators/zelvan-crds.yaml", "share/zelvanctl/examples/overrides.yaml",
                     "share/man/man1/zelvanctl.1.gz", "share/bash-completion/completions/zelvanctl",
                     "share/zsh/vendor-completions/_zelvanctl", "share/fish/vendor_completions.d/zelvanctl.fish",
                     "share/doc/zelvanctl/copyright", "share/doc/zelvanctl/changelog.gz"):
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
        self.assertEqual(sorted(os.listdir(prefix)), ["bin", "share"])
        binary = os.path.join(prefix, "bin", "zelvanctl")
        self.assertTrue(os.access(binary, os.X_OK))
        sections = subprocess.run(["readelf", "-S", "-W", binary], capture_output=True, text=True)
        self.assertEqual(sections.returncode, 0, sections.stderr)
        self.assertNotIn(".symtab", sections.stdout, "--strip strips the binary")
        # The manual page as man reads it: gzip, without a name or time inside.
        with open(os.path.join(prefix, "share/man/man1/zelvanctl.1.gz"), "rb") as f:
            header = f.read(10)
        self.assertEqual(header[:2], b"\x1f\x8b")
        self.assertEqual(header[3] & 0x08, 0, "no file name")
        self.assertEqual(header[4:8], b"\0\0\0\0", "no time stamp")

    def test_installed_tool_runs_from_its_directory(self):
        prefix = self.install()
        cluster = self.start(initialized=True)
        env = dict(cluster.env, PATH=kubectl_dir() + os.pathsep + os.environ.get("PATH", ""))
        run = subprocess.run([os.path.join(prefix, "bin", "zelvanctl"), "apply", "--all-envs", "--dry-run=server",
                              "-f", "examples/overrides.yaml"], cwd=os.path.join(prefix, "share", "zelvanctl"),
                             env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("zelvanenvironment.zelvan.orvane.io/example-org-test-dbef47e created (server dry run)", run.stderr)


    def operator_dir(self, prefix, with_keys=True):
        """A directory of the operator's own: the example overrides, and their key files at the
        relative paths the overrides name unless with_keys is false."""
        workdir = tempfile.mkdtemp(prefix="zelvan-operator-")
        self.addCleanup(shutil.rmtree, workdir, True)
        home = os.path.join(prefix, "share", "zelvanctl")
        shutil.copy(os.path.join(home, "examples", "overrides.yaml"), os.path.join(workdir, "overrides.yaml"))
        if with_keys:
            shutil.copytree(os.path.join(home, "examples", "secrets"), os.path.join(workdir, "examples", "secrets"))
        return workdir

    def run_in(self, workdir, binary, *args, env=None):
        run_env = {"PATH": "/nonexistent", "HOME": workdir}
        run_env.update(env or {})
        proc = subprocess.run([binary, "template", "--cluster-name", "lab", "--all-envs", "--verbose", *args],
                              cwd=workdir, env=run_env, capture_output=True, text=True, timeout=RUN_TIMEOUT)
        return Run(proc.returncode, proc.stdout, proc.stderr)

    def test_home_directory_from_anywhere(self):
        prefix = self.install()
        home = os.path.join(prefix, "share", "zelvanctl")
        workdir = self.operator_dir(prefix)
        installed = os.path.join(prefix, "bin", "zelvanctl")
        built = zelvanctl_path()   # its own directory holds no config/, nor does ../share/zelvanctl
        # The layout of a release before share/zelvanctl: the data beside the binary.
        beside = tempfile.mkdtemp(prefix="zelvan-beside-")
        self.addCleanup(shutil.rmtree, beside, True)
        for name in ("config", "templates", "plugins"):
            shutil.copytree(os.path.join(home, name), os.path.join(beside, name))
        shutil.copy(installed, os.path.join(beside, "zelvanctl"))
        # A link to the installed binary on another directory: the home follows the binary.
        linked = tempfile.mkdtemp(prefix="zelvan-link-")
        self.addCleanup(shutil.rmtree, linked, True)
        os.symlink(installed, os.path.join(linked, "zelvanctl"))
        cases = [
            ("installed binary", installed, [], {}, home,
             f"home directory {home} (the binary's installed data, ../share/zelvanctl from it"),
            ("link to the installed binary", os.path.join(linked, "zelvanctl"), [], {}, home,
             f"home directory {home} (the binary's installed data"),
            ("data beside the binary", os.path.join(beside, "zelvanctl"), [], {}, beside,
             f"home directory {beside} (the binary's directory"),
            ("ZELVANCTL_HOME", built, [], {"ZELVANCTL_HOME": home}, home,
             f"home directory {home} (from ZELVANCTL_HOME)"),
            ("ZELVANCTL_HOME over the installed data", installed, [], {"ZELVANCTL_HOME": beside}, beside,
             f"home directory {beside} (from ZELVANCTL_HOME)"),
            ("--home over ZELVANCTL_HOME", built, ["--home", home], {"ZELVANCTL_HOME": "/nonexistent"}, home,
             f"home directory {home} (from --home)"),
        ]
        streams = set()
        for name, binary, flags, env, chosen, debug in cases:
            with self.subTest(name):
                run = self.run_in(workdir, binary, *flags, env=env)
                self.assertEqual(run.status, 0, run.err)
                self.assertIn(debug, run.err)
                self.assertIn(f"Processing template file: {chosen}/templates/zelvan-environments.yaml", run.err)
                self.assertIn("kind: ZelvanEnvironment", run.out)
                streams.add(run.out)
        self.assertEqual(len(streams), 1, "every way to name the home renders the same stream")

        # The working directory wins over the installed data once it holds the defaults itself.
        for name in ("config", "templates", "plugins"):
            shutil.copytree(os.path.join(home, name), os.path.join(workdir, name))
        run = self.run_in(workdir, installed)
        self.assertEqual(run.status, 0, run.err)
        self.assertIn("home directory . (the working directory holds config/values.yaml)", run.err)
        self.assertIn("Processing template file: templates/zelvan-environments.yaml", run.err)

    def test_home_directory_failures(self):
        prefix = self.install()
        installed = os.path.join(prefix, "bin", "zelvanctl")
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
