"""Start a stand-in Kubernetes API server for a test and talk to it.

    from standin_fixture import StandIn, seeding

    with StandIn(presets=["prerequisites", "operator-crds"], auto_ready=True) as cluster:
        subprocess.run(["zelvanctl", "init"], env=cluster.env, cwd=...)
        cluster.kubectl("get", "pods", "-A", "-o", "json")      # CompletedProcess, text mode
        cluster.seed([seeding.pod("p", "zelvan", ready=False)])  # add objects while running
        cluster.objects(kind="Deployment", namespace="zelvan")   # what is stored now
        cluster.get("apps", "Deployment", "zelvan", "name")      # one object or None
        cluster.requests()                                       # ["GET /api/v1/... 200", ...]
        cluster.set_faults(fail=r"^DELETE ", status=500)          # or never_ready=True, ...

StandIn(presets=(), seeds=(), auto_ready=False, auto_pods=False, never_ready=False,
        fail=None, fail_status=500, fail_times=0, legacy_discovery=False, workdir=None, latency_ms=0)
  presets     names understood by standin.py --preset: istio, cert-manager, prerequisites,
              operator-crds, legacy-istio[:NS], terminating[:NS], namespace[:NS]
  seeds       objects (dicts) to pre-load; builders are in `seeding` (namespace, crd,
              deployment, pod, owned, istio_resource)
  auto_ready  deployments become Available and jobs Complete when stored
  auto_pods   workloads get pods (ready when auto_ready)
  never_ready workloads never report Available/Complete, so `kubectl wait` times out
  fail        regex over "METHOD /path?query"; matching requests fail with fail_status
  fail_times  when positive, only the first fail_times matching requests fail
  legacy_discovery  serve discovery one group version per request (no aggregated document)
  workdir     directory for the kubeconfig, cache and state; a fresh temporary one by default
  latency_ms  each API request is answered this many milliseconds late (a cluster across a network)

Recipes: a wait that fails at once (the tool waits 300 s per attempt):
fail=r"^GET /apis/apps/v1/namespaces/cert-manager/deployments/" fails kubectl's reads of single
deployments while the namespace listing still answers; with fail_times=2 the first two waits
fail and the third succeeds. Missing prerequisites: leave out a preset.
A namespace being deleted: presets=["terminating:NAME"]. Only `kubectl apply`, `delete`, `get`,
`wait`, `patch` and `api-resources` are supported: `kubectl create ...` sends protobuf, which the
server refuses with 415.

Attributes once started: kubeconfig (path), env (os.environ plus KUBECONFIG and a KUBECACHEDIR
of this server: kubectl caches discovery per server address), url, port, state_dir, workdir.
stop() ends the server and removes a temporary workdir; the context manager calls it.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from standin_server import seeding  # noqa: E402,F401  (re-exported for tests)

KUBECTL = os.environ.get("STANDIN_KUBECTL", "kubectl")
# The server is on loopback: a proxy from the environment must not see these calls.
_OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class StandIn:
    def __init__(self, presets=(), seeds=(), auto_ready=False, auto_pods=False, never_ready=False,
                 fail=None, fail_status=500, fail_times=0, legacy_discovery=False, workdir=None, latency_ms=0):
        self._presets = list(presets)
        self._seeds = list(seeds)
        self._flags = [f for f, on in (("--auto-ready", auto_ready), ("--auto-pods", auto_pods),
                                       ("--never-ready", never_ready), ("--legacy-discovery", legacy_discovery))
                       if on]
        if latency_ms:
            self._flags += ["--latency-ms", str(latency_ms)]
        if fail:
            self._flags += ["--fail", fail, "--fail-status", str(fail_status), "--fail-times", str(fail_times)]
        self._own_workdir = workdir is None
        self.workdir = workdir
        self.process = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        if self.workdir is None:
            self.workdir = tempfile.mkdtemp(prefix="standin-")
        os.makedirs(self.workdir, exist_ok=True)
        self.kubeconfig = os.path.join(self.workdir, "kubeconfig")
        self.state_dir = os.path.join(self.workdir, "state")
        args = [sys.executable, os.path.join(HERE, "standin.py"), "--port", "0",
                "--kubeconfig", self.kubeconfig, "--state-dir", self.state_dir] + self._flags
        for p in self._presets:
            args += ["--preset", p]
        if self._seeds:
            seed_file = os.path.join(self.workdir, "seed.json")
            with open(seed_file, "w", encoding="utf-8") as f:
                json.dump(self._seeds, f)
            args += ["--seed", seed_file]
        self.log_path = os.path.join(self.workdir, "standin.err")
        with open(self.log_path, "w", encoding="utf-8") as err:
            self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=err, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("standin: listening on "):
            self.process.wait()
            with open(self.log_path, encoding="utf-8") as f:
                raise RuntimeError(f"stand-in server did not start: {line}{f.read()}")
        address = line.rsplit(" ", 1)[1].strip()
        self.port = int(address.rsplit(":", 1)[1])
        self.url = f"http://{address}"
        self.env = dict(os.environ, KUBECONFIG=self.kubeconfig,
                        KUBECACHEDIR=os.path.join(self.workdir, "kube-cache"))
        return self

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process is not None:
            self.process.stdout.close()
            self.process = None
        if self._own_workdir and self.workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)
            self.workdir = None

    # ---- talking to it

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with _OPENER.open(req, timeout=30) as resp:
                return json.load(resp)
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"stand-in server refused {method} {path}: {e.read().decode(errors='replace')}") from None

    def kubectl(self, *args, input=None, timeout=120):
        """Runs kubectl against this server; returns the CompletedProcess (text mode)."""
        return subprocess.run([KUBECTL, *args], input=input, env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def seed(self, objects):
        return self._call("POST", "/standin/seed", list(objects))["seeded"]

    def objects(self, kind=None, namespace=None, group=None):
        """Stored objects, optionally only of one kind (and group), in one namespace."""
        found = []
        for obj in self._call("GET", "/standin/objects")["items"]:
            obj_group = obj.get("apiVersion", "").rpartition("/")[0]
            if kind is not None and obj.get("kind") != kind:
                continue
            if group is not None and obj_group != group:
                continue
            if namespace is not None and obj.get("metadata", {}).get("namespace") != namespace:
                continue
            found.append(obj)
        return found

    def get(self, group, kind, namespace, name):
        for obj in self.objects(kind=kind, namespace=namespace or None, group=group):
            if obj["metadata"]["name"] == name:
                return obj
        return None

    def requests(self):
        return self._call("GET", "/standin/requests")["requests"]

    def set_faults(self, fail=None, status=500, times=0, **switches):
        """Replaces the fault pattern (times > 0: only the next `times` matches fail);
        switches: auto_ready, auto_pods, never_ready."""
        self._call("POST", "/standin/faults", dict(fail=fail, status=status, times=times, **switches))
