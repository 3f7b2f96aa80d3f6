"""`zelvanctl template`: the streams apply and init would send, rendered without a cluster;
the directory form read back with the real `kubectl kustomize`."""

import os
import re
import subprocess
import tempfile
import unittest

import yaml

from harness import EndToEnd, RUN_TIMEOUT, Run, identity, kubectl_dir, manifest_documents, zelvanctl_path

MASKED_DATA = "KioqKioq"
MASKED_STRING_DATA = "******"


def api_requests(cluster):
    """The requests kubectl made: the fixture's own calls left out, and the version probe with
    which a dispatching kubectl (one that picks a client by the server's version) starts any
    command, `kubectl config` included."""
    return [r for r in cluster.requests() if " /standin/" not in r and not r.startswith("GET /version?")]


def without_cluster_name(text):
    return re.sub(r"(?m)^  name: lab-cluster\n", "", text)


class TemplateTest(EndToEnd):

    def template(self, *args, path="/nonexistent", env=None):
        """Runs `zelvanctl template ARGS` with no kubectl on PATH and no kubeconfig unless given."""
        run_env = {"PATH": path, "HOME": self.workdir.path}
        run_env.update(env or {})
        proc = subprocess.run([zelvanctl_path(), "template", *args], cwd=self.workdir.path, env=run_env,
                              capture_output=True, text=True, timeout=RUN_TIMEOUT)
        return Run(proc.returncode, proc.stdout, proc.stderr)

    def rendered(self, *args, **kw):
        run = self.template(*args, **kw)
        self.assertSucceeded(run, stdout_empty=False)
        return run.out

    def kustomize(self, directory):
        proc = subprocess.run([os.path.join(kubectl_dir(), "kubectl"), "kustomize", directory], capture_output=True,
                              text=True, timeout=RUN_TIMEOUT)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return manifest_documents(proc.stdout)

    def test_same_stream_as_apply_and_init_print(self):
        # apply prints its stream followed by a line feed; init prints its two streams that way.
        self.start(initialized=True)
        for flags in ([], ["--org"], ["--env", "test"], ["--all-envs", "--datastore"], ["--telemetry"],
                      ["--settings", "virtualhosts"]):
            with self.subTest(flags=flags):
                printed = self.zelvanctl("apply", "--dry-run=client", "--print-yaml", *flags)
                self.assertSucceeded(printed, stdout_empty=False)
                self.assertEqual(self.rendered(*flags) + "\n", printed.out)
        printed = self.zelvanctl("init", "--dry-run=client", "--print-yaml")
        self.assertSucceeded(printed, stdout_empty=False)
        init = self.rendered("--init")
        self.assertEqual(manifest_documents(init), manifest_documents(printed.out))
        everything = self.rendered("--all")
        self.assertTrue(everything.startswith(init + "---\n"))
        self.assertEqual(everything[len(init) + 4:], self.rendered())

    def test_no_cluster_contact_and_identical_runs(self):
        cluster = self.start()
        first = self.rendered("--all-envs")
        self.assertEqual(self.rendered("--all-envs"), first)
        self.assertEqual(self.rendered("--all"), self.rendered("--all"))
        # With kubectl and a kubeconfig at hand and a cluster name in the overrides, kubectl does
        # not even run: not one request, not even a version probe.
        self.assertEqual(self.rendered("--all", path=kubectl_dir(), env=cluster.env), self.rendered("--all"))
        self.assertEqual([r for r in cluster.requests() if " /standin/" not in r], [])

    def test_cluster_name_sources(self):
        cluster = self.start()
        with open(os.path.join(self.workdir.path, "overrides.yaml"), encoding="utf-8") as f:
            unnamed = without_cluster_name(f.read())
        self.assertNotIn("lab-cluster", unnamed)

        def names(text):
            return {d["spec"]["cluster"]["name"] for d in manifest_documents(text) if d["kind"] == "ZelvanOrganization"}

        self.assertEqual(names(self.rendered("--org")), {"lab-cluster"})
        self.assertEqual(names(self.rendered("--org", "--cluster-name", "flag-cluster")), {"flag-cluster"})
        self.write_overrides(unnamed)
        before = len(api_requests(cluster))
        # kubectl's current context, read from the kubeconfig alone.
        self.assertEqual(names(self.rendered("--org", path=kubectl_dir(), env=cluster.env)), {"standin"})
        self.assertEqual(len(api_requests(cluster)), before, api_requests(cluster))
        self.assertEqual(names(self.rendered("--org", "--cluster-name", "flag-cluster")), {"flag-cluster"})
        run = self.template("--org")
        self.assertFailed(run, "no cluster name: set k8sCluster.name in the configuration, pass --cluster-name, "
                               "or select a kubectl context")

    def test_errors(self):
        cases = [
            (["--init", "--all"], "--init and --all cannot be used together: --all renders the init streams too"),
            (["--force"], "--force is only meaningful with --output-dir"),
            (["--env", "nope"], "nope env is not part of the setup (environments in the configuration: test, prod)"),
            (["-f", "missing.yaml"], "unable to load configuration: stat missing.yaml: no such file or directory"),
            # Missing directories are made; a plain file in the way is refused.
            (["--output-dir", "overrides.yaml/dir"],
             "unable to write rendered files: mkdir overrides.yaml/dir: not a directory"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertFailed(self.template(*args), message)

    def test_output_dir_round_trips_through_kustomize(self):
        self.start(initialized=True)
        out = os.path.join(self.workdir.path, "rendered")
        for flags in (["--all"], ["--env", "prod"], ["--init"]):
            with self.subTest(flags=flags):
                stream = manifest_documents(self.rendered(*flags))
                self.assertSucceeded(self.template(*flags, "--output-dir", "rendered"))
                with open(os.path.join(out, "kustomization.yaml"), encoding="utf-8") as f:
                    listed = yaml.safe_load(f)["resources"]
                self.assertEqual(sorted(listed), listed)
                self.assertEqual(sorted(os.listdir(out)), sorted(listed + ["kustomization.yaml"]))
                self.assertEqual(self.kustomize(out), stream)
                # A second render into it needs --force.
                self.assertFailed(self.template(*flags, "--output-dir", "rendered"),
                                  "unable to write rendered files: output directory rendered is not empty "
                                  "(pass --force to write into it)")
                self.assertSucceeded(self.template(*flags, "--output-dir", "rendered", "--force"))
                self.assertEqual(self.kustomize(out), stream)
                for name in os.listdir(out):
                    os.remove(os.path.join(out, name))

    def test_mask_secrets(self):
        self.start(initialized=True)
        plain = manifest_documents(self.rendered("--all"))
        masked_text = self.rendered("--all", "--mask-secrets")
        masked = manifest_documents(masked_text)
        self.assertEqual([identity(d) for d in masked], [identity(d) for d in plain])
        secrets = 0
        for before, after in zip(plain, masked):
            if before["kind"] != "Secret":
                self.assertEqual(after, before)
                continue
            secrets += 1
            for field, mask in (("data", MASKED_DATA), ("stringData", MASKED_STRING_DATA)):
                self.assertEqual(after.get(field), {k: mask for k in before[field]} if before.get(field) else
                                 before.get(field))
            self.assertEqual({k: v for k, v in after.items() if k not in ("data", "stringData")},
                             {k: v for k, v in before.items() if k not in ("data", "stringData")})
        self.assertGreater(secrets, 3)
        # The same masks in the directory form.
        with tempfile.TemporaryDirectory() as out:
            self.assertSucceeded(self.template("--all", "--mask-secrets", "--output-dir", out, "--force"))
            self.assertEqual(self.kustomize(out), masked)
        # Still objects the API server takes.
        check = self.cluster.kubectl("apply", "--dry-run=server", "-f", "-", input=self.rendered("--mask-secrets"))
        self.assertEqual(check.returncode, 0, check.stderr)


if __name__ == "__main__":
    unittest.main()
