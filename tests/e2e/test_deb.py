"""The Debian package as operators and the Argo CD image get it: built with cpack from a
Release configuration of this checkout, checked by lintian, unpacked with dpkg-deb into a
temporary root, and run from directories that hold nothing of the tool's: the unpacked
usr/bin/zelvanctl must find its data in usr/share/zelvanctl by itself. The Argo CD plugin's
generate command runs as plugin.yaml writes it, for Applications that applicationset.yaml
makes for two clusters."""

import os
import shutil
import subprocess
import tempfile
import unittest

import yaml

from harness import RUN_TIMEOUT, SOURCE_DIR, manifest_documents, zelvanctl_path

BUILD_DIR = os.path.dirname(zelvanctl_path())
CMAKE = os.environ.get("ZELVAN_CMAKE") or shutil.which("cmake") or "cmake"
CPACK = os.path.join(os.path.dirname(CMAKE), "cpack") if os.path.isabs(CMAKE) else shutil.which("cpack")
ARGOCD_DIR = os.path.join(SOURCE_DIR, "deploy", "argocd")
# The package's own build tree, kept beside the tests' build so that a second run rebuilds
# only what changed.
PACKAGE_BUILD = os.path.join(BUILD_DIR, "package-build")
# Building the tool from scratch takes minutes on two cores; no step of it may hang the suite.
BUILD_TIMEOUT = 1500
DATA = ("usr/share/zelvanctl/config/values.yaml", "usr/share/zelvanctl/templates/zelvan-environments.yaml",
        "usr/share/zelvanctl/plugins/zelvan-operators/zelvan-crds.yaml", "usr/share/zelvanctl/examples/overrides.yaml")
DOCS = ("usr/share/man/man1/zelvanctl.1.gz", "usr/share/bash-completion/completions/zelvanctl",
        "usr/share/zsh/vendor-completions/_zelvanctl", "usr/share/fish/vendor_completions.d/zelvanctl.fish",
        "usr/share/doc/zelvanctl/copyright", "usr/share/doc/zelvanctl/changelog.gz")

missing = [tool for tool, path in (("dpkg-deb", shutil.which("dpkg-deb")), ("cpack", CPACK)) if not path
           or not os.access(path, os.X_OK)]


def run(args, **kwargs):
    kwargs.setdefault("timeout", RUN_TIMEOUT)
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def build_package(out_dir):
    """Configures (once) and builds the package build tree, then runs cpack -G DEB into out_dir.
    Only the binary and its documents are built: the tests and tools are not part of it."""
    if not os.path.isfile(os.path.join(PACKAGE_BUILD, "CMakeCache.txt")):
        # One unit per library batch (a unity build) halves the compile; warnings are errors, as
        # this is the one build of the test command that g++ optimises fully.
        configure = [CMAKE, "-S", SOURCE_DIR, "-B", PACKAGE_BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                     "-DZELVAN_TESTS=OFF", "-DZELVAN_BENCH=OFF", "-DZELVAN_STATIC_DEPS=OFF",
                     "-DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON", "-DCMAKE_UNITY_BUILD=ON", "-DZELVAN_WERROR=ON"]
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        done = run(configure, timeout=BUILD_TIMEOUT)
        if done.returncode != 0:
            return done
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2"))
    done = run([CMAKE, "--build", PACKAGE_BUILD, "--target", "zelvanctl", "zelvan_man_gz"], env=env,
               timeout=BUILD_TIMEOUT)
    if done.returncode != 0:
        return done
    return run([CPACK, "--config", os.path.join(PACKAGE_BUILD, "CPackConfig.cmake"), "-G", "DEB", "-B", out_dir],
               timeout=BUILD_TIMEOUT)


@unittest.skipIf(missing, f"the Debian package cannot be built here: {' and '.join(missing)} not installed "
                          "(bash scripts/setup.sh installs them)")
class DebianPackageTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zelvan-deb-")
        done = build_package(os.path.join(cls.work, "out"))
        if done.returncode != 0:
            shutil.rmtree(cls.work, True)
            raise AssertionError(f"building the package failed:\n{done.stdout[-4000:]}{done.stderr[-4000:]}")
        [name] = [n for n in os.listdir(os.path.join(cls.work, "out")) if n.endswith(".deb")]
        cls.deb = os.path.join(cls.work, "out", name)
        cls.root = os.path.join(cls.work, "root")
        unpacked = run(["dpkg-deb", "-x", cls.deb, cls.root])
        if unpacked.returncode != 0:
            shutil.rmtree(cls.work, True)
            raise AssertionError(unpacked.stderr)
        cls.binary = os.path.join(cls.root, "usr", "bin", "zelvanctl")
        cls.home = os.path.join(cls.root, "usr", "share", "zelvanctl")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def field(self, name):
        done = run(["dpkg-deb", "--field", self.deb, name])
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def operator_dir(self, cluster_name=None):
        """A directory of the operator's own: the example overrides (naming cluster_name, or no
        cluster when None) and the key files at the relative paths they name; nothing else."""
        workdir = tempfile.mkdtemp(prefix="zelvan-operator-", dir=self.work)
        with open(os.path.join(self.home, "examples", "overrides.yaml"), encoding="utf-8") as f:
            text = f.read()
        replacement = f"  name: {cluster_name}\n" if cluster_name else ""
        self.assertIn("  name: lab-cluster\n", text)
        with open(os.path.join(workdir, "overrides.yaml"), "w", encoding="utf-8") as f:
            f.write(text.replace("  name: lab-cluster\n", replacement, 1))
        shutil.copytree(os.path.join(self.home, "examples", "secrets"), os.path.join(workdir, "examples", "secrets"))
        return workdir

    def zelvanctl(self, workdir, *args):
        # No kubectl and no data on the way: what the binary reads, it finds by itself.
        return run([self.binary, *args], cwd=workdir, env={"PATH": "/nonexistent", "HOME": workdir})

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "zelvanctl")
        self.assertEqual(self.field("Section"), "admin")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
        depends = {d.strip().split(" ")[0] for d in self.field("Depends").split(",")}
        # libc6 is what dpkg-shlibdeps finds; libyaml-0-2 comes from Debian, not a copy inside;
        # the other two are opened at run time and only named here.
        self.assertLessEqual({"libc6", "libyaml-0-2", "libssl3", "libcurl4"}, depends)
        self.assertEqual(self.field("Recommends"), "kubectl")
        self.assertTrue(self.field("Description").startswith("Installs and runs"))

    def test_layout(self):
        done = run(["dpkg-deb", "--contents", self.deb])
        self.assertEqual(done.returncode, 0, done.stderr)
        paths = {line.split()[-1].lstrip("./") for line in done.stdout.splitlines()}
        for path in ("usr/bin/zelvanctl",) + DATA + DOCS:
            self.assertIn(path, paths)
        # Nothing at the top of /usr but the standard directories.
        self.assertEqual({p.split("/")[1] for p in paths if p.count("/") >= 1 and p.split("/")[1]}, {"bin", "share"})
        sections = run(["readelf", "-S", "-W", self.binary])
        self.assertEqual(sections.returncode, 0, sections.stderr)
        self.assertNotIn(".symtab", sections.stdout, "the binary is stripped")
        self.assertNotIn(".debug_info", sections.stdout)

    def test_lintian(self):
        lintian = shutil.which("lintian")
        self.assertTrue(lintian, "lintian is not installed: bash scripts/setup.sh installs it")
        # Errors and warnings both fail; what remains is explained in the package's overrides.
        done = run([lintian, "--fail-on", "error,warning", "--no-tag-display-limit", self.deb], timeout=600)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_unpacked_tool_from_an_unrelated_directory(self):
        workdir = self.operator_dir()
        version = self.zelvanctl(workdir, "version")
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertIn("0.1.0", version.stdout)

        rendered = self.zelvanctl(workdir, "template", "--all", "--cluster-name", "lab", "--verbose")
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        self.assertIn(f"home directory {self.home} (the binary's installed data", rendered.stderr)
        docs = manifest_documents(rendered.stdout)
        kinds = {d["kind"] for d in docs}
        self.assertLessEqual({"CustomResourceDefinition", "ZelvanOrganization", "ZelvanEnvironment"}, kinds)
        self.assertEqual({d["spec"]["cluster"]["name"] for d in docs if d["kind"] == "ZelvanOrganization"}, {"lab"})
        # The packaged data is this checkout's: the tests' build renders the same stream from it.
        reference = run([zelvanctl_path(), "template", "--all", "--cluster-name", "lab", "--home", SOURCE_DIR],
                        cwd=workdir, env={"PATH": "/nonexistent", "HOME": workdir})
        self.assertEqual(reference.returncode, 0, reference.stderr)
        self.assertEqual(rendered.stdout, reference.stdout)

    def plugin_generate(self, workdir, variables):
        """The generate command of plugin.yaml, run as the repo server runs it in the image: in
        the Application's directory, a shell and the package's binary on PATH."""
        with open(os.path.join(ARGOCD_DIR, "plugin.yaml"), encoding="utf-8") as f:
            plugin = yaml.safe_load(f)
        generate = plugin["spec"]["generate"]
        shell_dir = os.path.dirname(shutil.which("sh"))
        env = {"PATH": os.path.dirname(self.binary) + os.pathsep + shell_dir, "HOME": workdir,
               "ARGOCD_APP_NAME": "zelvan", "ARGOCD_APP_NAMESPACE": "argocd"}
        env.update(variables)
        return run(generate["command"] + generate.get("args", []), cwd=workdir, env=env)

    def test_plugin_generate_against_the_package(self):
        workdir = self.operator_dir()
        generated = self.plugin_generate(workdir, {"PARAM_ALL": "true", "PARAM_CLUSTER_NAME": "lab"})
        self.assertEqual(generated.returncode, 0, generated.stderr)
        direct = self.zelvanctl(workdir, "template", "--all", "--cluster-name", "lab")
        self.assertEqual(direct.returncode, 0, direct.stderr)
        self.assertEqual(generated.stdout, direct.stdout)

    def test_applicationset_for_two_clusters(self):
        with open(os.path.join(ARGOCD_DIR, "applicationset.yaml"), encoding="utf-8") as f:
            appset = yaml.safe_load(f)
        with open(os.path.join(ARGOCD_DIR, "plugin.yaml"), encoding="utf-8") as f:
            plugin = yaml.safe_load(f)
        self.assertEqual(list(appset["spec"]["generators"][0]), ["clusters"])
        # What the cluster generator gives the template for each cluster secret; the second
        # name is no valid resource name, which nameNormalized is for.
        clusters = [{"name": "lab", "nameNormalized": "lab", "server": "https://lab.example:6443"},
                    {"name": "edge_eu", "nameNormalized": "edge-eu", "server": "https://edge.example:6443"}]
        announced = {p["name"] for p in plugin["spec"]["parameters"]["static"]}
        repo = tempfile.mkdtemp(prefix="zelvan-git-", dir=self.work)
        streams = {}
        for params in clusters:
            with self.subTest(cluster=params["name"]):
                app = expand(appset["spec"]["template"], params)
                self.assertEqual(app["metadata"]["name"], f"zelvan-{params['nameNormalized']}")
                self.assertEqual(app["spec"]["destination"]["server"], params["server"])
                source = app["spec"]["source"]
                self.assertEqual(source["plugin"]["name"], plugin["metadata"]["name"])
                parameters = {p["name"]: p["string"] for p in source["plugin"]["parameters"]}
                self.assertLessEqual(set(parameters), announced)
                # The cluster's directory in Git: its overrides (naming another cluster, which the
                # Application's cluster name overrides) and its keys, nothing else.
                directory = os.path.join(repo, source["path"])
                os.makedirs(os.path.dirname(directory), exist_ok=True)
                shutil.copytree(self.operator_dir(cluster_name="named-in-overrides"), directory)
                self.assertEqual(sorted(os.listdir(directory)), ["examples", "overrides.yaml"])
                self.assertTrue(os.path.isfile(os.path.join(directory, plugin["spec"]["discover"]["fileName"])))
                variables = {"PARAM_" + name.upper().replace("-", "_"): value for name, value in parameters.items()}
                generated = self.plugin_generate(directory, variables)
                self.assertEqual(generated.returncode, 0, generated.stderr)
                docs = manifest_documents(generated.stdout)
                self.assertIn("CustomResourceDefinition", {d["kind"] for d in docs}, "the whole installation")
                self.assertEqual({d["spec"]["cluster"]["name"] for d in docs if d["kind"] == "ZelvanOrganization"},
                                 {params["name"]})
                streams[params["name"]] = generated.stdout
        self.assertEqual(len(set(streams.values())), 2, "each cluster gets its own manifests")


def expand(template, params):
    """The ApplicationSet controller's default templating: each {{key}} in a string value of
    the template replaced by the generator's parameter, keys and structure left alone."""
    if isinstance(template, dict):
        return {k: expand(v, params) for k, v in template.items()}
    if isinstance(template, list):
        return [expand(v, params) for v in template]
    if isinstance(template, str):
        for key, value in params.items():
            template = template.replace("{{" + key + "}}", value)
        assert "{{" not in template, f"no parameter for {template!r}"
        return template
    return template


if __name__ == "__main__":
    unittest.main()
