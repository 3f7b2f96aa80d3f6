"""GitOps delivery: the Argo CD plugin run as the repo server runs it, and the Flux route over
a rendered directory; both end in a server-side dry run on the stand-in."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

import yaml

from harness import SOURCE_DIR, RUN_TIMEOUT, EndToEnd, kubectl_dir, manifest_documents, zelvanctl_path

ARGOCD_DIR = os.path.join(SOURCE_DIR, "deploy", "argocd")
FLUX_DIR = os.path.join(SOURCE_DIR, "deploy", "flux")
# What each Flux Kustomization's directory is rendered with (deploy/flux/README.md).
FLUX_RENDERS = {"zelvan-init": ["--init"], "zelvan": []}


def load_all(path):
    with open(path, encoding="utf-8") as f:
        return [d for d in yaml.safe_load_all(f) if d]


def organisation_clusters(docs):
    return {d["spec"]["cluster"]["name"] for d in docs if d["kind"] == "ZelvanOrganization"}


class GitOpsTest(EndToEnd):

    def setUp(self):
        super().setUp()
        # The application's source directory as the repo server unpacks it: real copies, the
        # overrides naming no cluster (the sidecar has no kubeconfig to fall back on).
        self.source = tempfile.mkdtemp(prefix="zelvan-app-")
        self.addCleanup(shutil.rmtree, self.source, True)
        for name in ("config", "templates", "plugins", "examples"):
            shutil.copytree(os.path.join(SOURCE_DIR, name), os.path.join(self.source, name))
        with open(os.path.join(SOURCE_DIR, "examples", "overrides.yaml"), encoding="utf-8") as f:
            overrides = f.read().replace("  name: lab-cluster\n", "")
        with open(os.path.join(self.source, "overrides.yaml"), "w", encoding="utf-8") as f:
            f.write(overrides)
        # Only a shell and the tool on PATH: no kubectl for the plugin to reach a cluster with.
        self.bin = tempfile.mkdtemp(prefix="zelvan-cmp-bin-")
        self.addCleanup(shutil.rmtree, self.bin, True)
        os.symlink(shutil.which("sh"), os.path.join(self.bin, "sh"))
        os.symlink(zelvanctl_path(), os.path.join(self.bin, "zelvanctl"))
        [self.plugin] = load_all(os.path.join(ARGOCD_DIR, "plugin.yaml"))

    def generate(self, variables):
        """Runs the plugin's generate command exactly as plugin.yaml writes it."""
        generate = self.plugin["spec"]["generate"]
        env = {"PATH": self.bin, "HOME": self.source, "ARGOCD_APP_NAME": "zelvan", "ARGOCD_APP_NAMESPACE": "zelvan",
               "ARGOCD_APP_REVISION": "0123456789abcdef", "ARGOCD_APP_SOURCE_PATH": "clusters/lab",
               "KUBE_VERSION": "1.32.4", "KUBE_API_VERSIONS": "v1,apps/v1"}
        env.update(variables)
        return subprocess.run(generate["command"] + generate.get("args", []), cwd=self.source, env=env,
                              capture_output=True, text=True, timeout=RUN_TIMEOUT)

    def template(self, *args):
        proc = subprocess.run([zelvanctl_path(), "template", *args], cwd=self.source, env={"PATH": "/nonexistent"},
                              capture_output=True, text=True, timeout=RUN_TIMEOUT)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc.stdout

    def assertServerAccepts(self, stream):
        docs = manifest_documents(stream)
        self.assertTrue(docs)
        check = self.cluster.kubectl("apply", "--dry-run=server", "-f", "-", input=stream)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertEqual(check.stdout.count("(server dry run)"), len(docs), check.stdout)
        return docs

    def test_plugin_discovers_the_source_directory(self):
        pattern = self.plugin["spec"]["discover"]["fileName"]
        self.assertTrue(glob.glob(os.path.join(self.source, pattern)))
        self.assertFalse(glob.glob(os.path.join(self.source, "templates", pattern)))

    def test_plugin_generates_what_the_cluster_accepts(self):
        self.start(initialized=True)
        cases = [
            ("components, cluster from the Application's env", {"ARGOCD_ENV_CLUSTER_NAME": "env-cluster"}, [],
             {"env-cluster"}),
            ("init through a parameter", {"PARAM_INIT": "true", "ARGOCD_ENV_CLUSTER_NAME": "env-cluster"},
             ["--init"], set()),
            ("parameters win over variables",
             {"ARGOCD_ENV_ALL": "true", "PARAM_ENV": "test", "ARGOCD_ENV_ENV": "prod",
              "PARAM_CLUSTER_NAME": "param-cluster", "ARGOCD_ENV_CLUSTER_NAME": "env-cluster"},
             ["--all", "--env", "test"], set()),
            ("another overrides file and one settings template",
             {"ARGOCD_ENV_OVERRIDES": "other.yaml", "ARGOCD_ENV_SETTINGS": "virtualhosts",
              "PARAM_CLUSTER_NAME": "param-cluster"},
             ["-f", "other.yaml", "--settings", "virtualhosts"], set()),
            ("organisation", {"PARAM_ORG": "true", "PARAM_CLUSTER_NAME": "param-cluster"}, ["--org"],
             {"param-cluster"}),
        ]
        shutil.copy(os.path.join(self.source, "overrides.yaml"), os.path.join(self.source, "other.yaml"))
        for what, variables, flags, clusters in cases:
            with self.subTest(what):
                run = self.generate(variables)
                self.assertEqual(run.returncode, 0, run.stderr)
                name = variables.get("PARAM_CLUSTER_NAME") or variables["ARGOCD_ENV_CLUSTER_NAME"]
                self.assertEqual(run.stdout, self.template(*flags, "--cluster-name", name))
                docs = self.assertServerAccepts(run.stdout)
                self.assertEqual(organisation_clusters(docs), clusters)

    def test_plugin_without_a_cluster_name_fails(self):
        run = self.generate({})
        self.assertNotEqual(run.returncode, 0)
        self.assertEqual(run.stdout, "")
        self.assertIn("Error: no cluster name", run.stderr)

    def test_example_applications_use_the_plugin_as_declared(self):
        announced = {p["name"] for p in self.plugin["spec"]["parameters"]["static"]}
        for app in load_all(os.path.join(ARGOCD_DIR, "application.yaml")):
            with self.subTest(app=app["metadata"]["name"]):
                plugin = app["spec"]["source"]["plugin"]
                self.assertEqual(plugin["name"], self.plugin["metadata"]["name"])
                self.assertLessEqual({p["name"] for p in plugin.get("parameters", [])}, announced)

    def test_flux_kustomizations_over_rendered_directories(self):
        self.start(initialized=True)
        kustomizations = {k["metadata"]["name"]: k for k in load_all(os.path.join(FLUX_DIR, "kustomization.yaml"))}
        self.assertEqual(set(kustomizations), set(FLUX_RENDERS))
        self.assertEqual(kustomizations["zelvan"]["spec"]["dependsOn"], [{"name": "zelvan-init"}])
        repo = tempfile.mkdtemp(prefix="zelvan-git-")
        self.addCleanup(shutil.rmtree, repo, True)
        # Applied in dependency order, as Flux would.
        for name in ("zelvan-init", "zelvan"):
            with self.subTest(name):
                spec = kustomizations[name]["spec"]
                self.assertEqual(kustomizations[name]["apiVersion"], "kustomize.toolkit.fluxcd.io/v1")
                self.assertTrue(spec["prune"])
                flags = FLUX_RENDERS[name] + ["--cluster-name", "flux-cluster"]
                directory = os.path.join(repo, spec["path"])
                os.makedirs(os.path.dirname(directory), exist_ok=True)
                proc = subprocess.run([zelvanctl_path(), "template", *flags, "--output-dir", directory],
                                      cwd=self.source, env={"PATH": "/nonexistent"}, capture_output=True, text=True,
                                      timeout=RUN_TIMEOUT)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                built = subprocess.run([os.path.join(kubectl_dir(), "kubectl"), "kustomize", directory],
                                       capture_output=True, text=True, timeout=RUN_TIMEOUT)
                self.assertEqual(built.returncode, 0, built.stderr)
                self.assertEqual(manifest_documents(built.stdout), manifest_documents(self.template(*flags)))
                self.assertServerAccepts(built.stdout)


if __name__ == "__main__":
    unittest.main()
