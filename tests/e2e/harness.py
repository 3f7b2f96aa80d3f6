"""Runs the built zelvanctl with the real kubectl against the stand-in cluster.

Each test gets a working directory laid out as an operator's: links to the shipped config/,
templates/, plugins/ and examples/, and a copy of examples/overrides.yaml as overrides.yaml.
The binary is $ZELVAN_BUILD_DIR/zelvanctl; the kubectl directory named by $ZELVAN_E2E_KUBECTL
(the real one, found when the tests were configured) comes first on PATH, so that no fake
kubectl of another test can stand in for it.
"""

import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import yaml

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "cluster"))

from standin_fixture import StandIn, seeding  # noqa: E402,F401  (re-exported for the tests)

SHIPPED = ("config", "templates", "plugins", "examples")
NAMESPACE = "zelvan"          # the example's runtime-plane namespace
OPERATOR_GROUP = "zelvan.orvane.io"
# Derived names of the example's organisation and environments (what `zelvanctl encode` prints).
ORG_NAME = "example-org-0532eee"
ENV_NAMES = {"test": "example-org-test-dbef47e", "prod": "example-org-prod-350dcf8"}
# No run of the tool against the stand-in needs this long; a hung wait ends the test instead.
RUN_TIMEOUT = 120


def zelvanctl_path():
    build = os.environ.get("ZELVAN_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
    return os.path.join(build, "zelvanctl")


def kubectl_dir():
    kubectl = os.environ.get("ZELVAN_E2E_KUBECTL") or shutil.which("kubectl") or "/usr/bin/kubectl"
    return os.path.dirname(kubectl)


Run = collections.namedtuple("Run", "status out err")


class Workdir:
    """A fresh directory holding what the tool reads: shipped data linked, overrides copied."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="zelvan-e2e-")
        for name in SHIPPED:
            os.symlink(os.path.join(SOURCE_DIR, name), os.path.join(self.path, name))
        shutil.copy(os.path.join(SOURCE_DIR, "examples", "overrides.yaml"), os.path.join(self.path, "overrides.yaml"))

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def run_zelvanctl(cluster, workdir, *args, timeout=RUN_TIMEOUT):
    env = dict(cluster.env)
    env["PATH"] = kubectl_dir() + os.pathsep + env.get("PATH", "")
    proc = subprocess.run([zelvanctl_path(), *args], cwd=workdir.path, env=env, capture_output=True, text=True,
                          timeout=timeout)
    return Run(proc.returncode, proc.stdout, proc.stderr)


def manifest_documents(text):
    """The objects of a multi-document YAML text, empty documents left out."""
    return [d for d in yaml.safe_load_all(text) if d is not None]


def without_loading_lines(err):
    """Standard error without the "Parsing file: PATH" line that loading writes per file."""
    return "".join(line for line in err.splitlines(keepends=True) if not line.startswith("Parsing file: "))


def identity(obj):
    meta = obj.get("metadata") or {}
    return (obj.get("kind"), meta.get("namespace") or "", meta.get("name"))


_snapshot = None


def initialized_objects():
    """Everything a stand-in with the prerequisites stores after `zelvanctl init`, taken once per
    process: later stand-ins start from it instead of running init again."""
    global _snapshot
    if _snapshot is None:
        workdir = Workdir()
        try:
            with StandIn(presets=["prerequisites"], auto_ready=True, auto_pods=True) as cluster:
                run = run_zelvanctl(cluster, workdir, "init")
                if run.status != 0:
                    raise RuntimeError(f"zelvanctl init failed on a fresh stand-in:\n{run.err}")
                _snapshot = cluster.objects()
        finally:
            workdir.remove()
    return json.loads(json.dumps(_snapshot))


class EndToEnd(unittest.TestCase):
    """A test with its own working directory and helpers to start stand-ins and run the tool."""

    def setUp(self):
        self.workdir = Workdir()
        self.addCleanup(self.workdir.remove)
        self.cluster = None

    def start(self, presets=("prerequisites",), seeds=(), initialized=False, **switches):
        """Starts a stand-in for this test; `initialized` seeds what `zelvanctl init` installs."""
        if self.cluster is not None:
            self.cluster.stop()   # the previous case's stand-in, in tests with several cases
        if initialized:
            seeds = initialized_objects() + list(seeds)
        self.cluster = StandIn(presets=presets, seeds=seeds, **switches).start()
        self.addCleanup(self.cluster.stop)
        return self.cluster

    def zelvanctl(self, *args, cluster=None):
        return run_zelvanctl(cluster or self.cluster, self.workdir, *args)

    def write_overrides(self, text):
        with open(os.path.join(self.workdir.path, "overrides.yaml"), "w", encoding="utf-8") as f:
            f.write(text)

    # ---- what the stand-in holds

    def names(self, kind, namespace=NAMESPACE):
        return {o["metadata"]["name"] for o in self.cluster.objects(kind=kind, namespace=namespace)}

    def stored(self):
        return {identity(o) for o in self.cluster.objects()}

    def requests(self, method=None, contains=""):
        found = []
        for line in self.cluster.requests():
            if method is not None and not line.startswith(method + " "):
                continue
            if contains in line:
                found.append(line)
        return found

    # ---- outcomes

    def describe(self, run):
        return f"\n--- exit status {run.status}\n--- stdout\n{run.out}\n--- stderr\n{run.err}"

    def assertSucceeded(self, run, stdout_empty=True):
        self.assertEqual(run.status, 0, self.describe(run))
        self.assertNotIn("Error:", run.err, self.describe(run))
        if stdout_empty:
            self.assertEqual(run.out, "", "only --print-yaml writes to standard output" + self.describe(run))

    def assertFailed(self, run, message):
        """Status 1, nothing on standard output, and the error as the one "Error:" line that ends
        standard error (a message may span lines when it carries kubectl's own text)."""
        self.assertEqual(run.status, 1, self.describe(run))
        self.assertEqual(run.out, "", self.describe(run))
        self.assertEqual(run.err.count("Error: "), 1, self.describe(run))
        tail = run.err[run.err.index("Error: "):]
        self.assertEqual(tail, f"Error: {message}\n", self.describe(run))

    def assertPrinted(self, run):
        """Standard output holds manifests and nothing else; returns their objects."""
        self.assertTrue(run.out.endswith("\n"), self.describe(run))
        try:
            docs = manifest_documents(run.out)
        except yaml.YAMLError as e:
            self.fail(f"standard output is not a YAML manifest stream: {e}{self.describe(run)}")
        self.assertTrue(docs, self.describe(run))
        for doc in docs:
            self.assertIsInstance(doc, dict, self.describe(run))
            self.assertTrue(doc.get("apiVersion") and doc.get("kind"), f"not an object: {doc!r}")
        return docs
