#!/usr/bin/env python3
"""Self-tests of the stand-in API server: the real kubectl against it, and the patch and selector
rules on their own."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from standin_fixture import StandIn, seeding  # noqa: E402
from standin_server import patch, selectors  # noqa: E402

CRD_AND_RESOURCES = """apiVersion: v1
kind: Namespace
metadata:
  name: shop
---
apiVersion: v1
kind: ConfigMap
metadata:
  name: settings
  namespace: shop
data:
  colour: blue
---
apiVersion: v1
kind: Secret
metadata:
  name: keys
  namespace: shop
stringData:
  key: s3cret
---
apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  namespace: shop
spec:
  replicas: 2
  selector:
    matchLabels: {app: web}
  template:
    metadata:
      labels: {app: web}
    spec:
      containers:
      - name: web
        image: web:1
        env:
        - {name: MODE, value: fast}
---
apiVersion: apiextensions.k8s.io/v1
kind: CustomResourceDefinition
metadata:
  name: widgets.example.com
spec:
  group: example.com
  scope: Namespaced
  names: {kind: Widget, plural: widgets, singular: widget, listKind: WidgetList}
  versions:
  - name: v1
    served: true
    storage: true
    schema:
      openAPIV3Schema:
        type: object
        properties:
          spec:
            type: object
            required: [size]
            properties:
              size: {type: integer}
              colour: {type: string, enum: [red, blue]}
              finish: {type: string, default: matte}
---
apiVersion: example.com/v1
kind: Widget
metadata:
  name: small
  namespace: shop
spec:
  size: 1
"""

LOGGER = """apiVersion: apps/v1
kind: DaemonSet
metadata:
  name: logger
  namespace: shop
spec:
  selector:
    matchLabels: {app: logger, revision: r1}
  template:
    metadata:
      labels: {app: logger, revision: r1}
    spec:
      containers:
      - name: logger
        image: logger:1
"""


def widget(name, spec):
    return ("apiVersion: example.com/v1\nkind: Widget\nmetadata:\n  name: %s\n  namespace: shop\nspec: %s\n"
            % (name, json.dumps(spec)))


class KubectlAgainstStandIn(unittest.TestCase):
    """One server for the cases that do not disturb each other; each case uses its own names."""

    @classmethod
    def setUpClass(cls):
        cls.cluster = StandIn(presets=["prerequisites", "operator-crds", "terminating:leaving",
                                       "legacy-istio:zelvan"],
                              seeds=[seeding.deployment("slow", "cert-manager", available=False),
                                     seeding.pod("stuck", "zelvan", ready=False, reason="ContainersNotReady"),
                                     seeding.pod("done", "zelvan", completed=True)]).start()
        # A CRD cannot serve its resources to the same kubectl run that creates it, as with a real
        # cluster; the first apply stores everything else and names the reason.
        cls.first_apply = cls.cluster.kubectl("apply", "-f", "-", input=CRD_AND_RESOURCES)
        cls.second_apply = cls.cluster.kubectl("apply", "-f", "-", input=CRD_AND_RESOURCES)

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()

    def kubectl(self, *args, input=None):
        return self.cluster.kubectl(*args, input=input)

    def ok(self, *args, input=None):
        run = self.kubectl(*args, input=input)
        self.assertEqual(run.returncode, 0, f"kubectl {' '.join(args)}:\n{run.stdout}{run.stderr}")
        return run

    def test_stream_with_definition_then_resources(self):
        first = self.first_apply
        self.assertNotEqual(first.returncode, 0)
        self.assertIn('no matches for kind "Widget" in version "example.com/v1"', first.stderr)
        self.assertIn("ensure CRDs are installed first", first.stderr)
        for line in ("namespace/shop created", "configmap/settings created", "deployment.apps/web created",
                     "customresourcedefinition.apiextensions.k8s.io/widgets.example.com created"):
            self.assertIn(line, first.stdout)
        second = self.second_apply
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIn("widget.example.com/small created", second.stdout)
        self.assertIn("deployment.apps/web unchanged", second.stdout)
        stored = self.cluster.get("example.com", "Widget", "shop", "small")
        self.assertEqual(stored["spec"], {"size": 1, "finish": "matte"})
        secret = self.cluster.get("", "Secret", "shop", "keys")
        self.assertEqual(secret["data"], {"key": "czNjcmV0"})
        self.assertNotIn("stringData", secret)
        names = self.ok("api-resources", "--api-group=example.com", "-o=name").stdout.split()
        self.assertEqual(names, ["widgets.example.com"])

    def test_changed_manifest_patches_lists_by_key(self):
        changed = CRD_AND_RESOURCES.replace("value: fast", "value: slow").replace("replicas: 2", "replicas: 3")
        run = self.ok("apply", "-f", "-", input=changed)
        self.assertIn("deployment.apps/web configured", run.stdout)
        self.assertTrue(any(r.startswith("PATCH /apis/apps/v1/namespaces/shop/deployments/web?")
                            for r in self.cluster.requests()))
        web = self.cluster.get("apps", "Deployment", "shop", "web")
        self.assertEqual(web["spec"]["replicas"], 3)
        self.assertEqual(web["spec"]["template"]["spec"]["containers"][0]["env"], [{"name": "MODE", "value": "slow"}])
        self.assertEqual(web["metadata"]["generation"], 2)
        self.ok("apply", "-f", "-", input=CRD_AND_RESOURCES)

    def test_field_validation_of_custom_resources(self):
        cases = [
            # flags, spec, expected return code, expected text, stored spec
            ([], {"size": 2, "shape": "round"}, 1, 'strict decoding error: unknown field "spec.shape"', None),
            (["--validate=false"], {"size": 2, "shape": "round"}, 0, "created", {"size": 2, "finish": "matte"}),
            ([], {"size": "two"}, 1, "spec.size in body must be of type integer", None),
            ([], {"colour": "red"}, 1, "spec.size: Required value", None),
            ([], {"size": 3, "colour": "green"}, 1, "Unsupported value", None),
            ([], {"size": 3, "colour": "red", "finish": "gloss"}, 0, "created",
             {"size": 3, "colour": "red", "finish": "gloss"}),
        ]
        for i, (flags, spec, code, text, stored) in enumerate(cases):
            with self.subTest(flags=flags, spec=spec):
                name = f"checked-{i}"
                run = self.kubectl("apply", *flags, "-f", "-", input=widget(name, spec))
                self.assertEqual(run.returncode != 0, code != 0, run.stdout + run.stderr)
                self.assertIn(text, run.stdout + run.stderr)
                found = self.cluster.get("example.com", "Widget", "shop", name)
                self.assertEqual(found["spec"] if found else None, stored)

    def test_mistakes_in_builtin_kinds_are_refused(self):
        cases = [
            # document, text of the refusal
            ("kind: ConfigMap\nmetadata: {name: Upper}\n", 'metadata.name: Invalid value: "Upper"'),
            ("kind: ConfigMap\nmetadata: {name: num}\ndata: {port: 8080}\n",
             "cannot unmarshal number into Go struct field ConfigMap.data of type string"),
            ("kind: ConfigMap\nmetadata: {name: flag, annotations: {on: true}}\n",
             "cannot unmarshal bool into Go struct field ObjectMeta.metadata.annotations of type string"),
            ("kind: ConfigMap\nmetadata: {name: lbl, labels: {v: 1.2+x}}\n", "a valid label must be"),
            ("kind: Secret\nmetadata: {name: b64}\ndata: {k: not-base64}\n", "illegal base64 data at input byte 3"),
            ("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: mismatch}\nspec:\n"
             "  selector: {matchLabels: {app: a}}\n  template:\n    metadata: {labels: {app: b}}\n"
             "    spec: {containers: [{name: c, image: i}]}\n", "`selector` does not match template `labels`"),
            ("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: noimage}\nspec:\n"
             "  selector: {matchLabels: {app: a}}\n  template:\n    metadata: {labels: {app: a}}\n"
             "    spec: {containers: [{name: c}]}\n", "spec.template.spec.containers[0].image: Required value"),
            ("apiVersion: apps/v1\nkind: Deployment\nmetadata: {name: quoted}\nspec:\n  replicas: '2'\n"
             "  selector: {matchLabels: {app: a}}\n  template:\n    metadata: {labels: {app: a}}\n"
             "    spec: {containers: [{name: c, image: i, env: [{name: P, value: 80}]}]}\n",
             "cannot unmarshal string into Go struct field DeploymentSpec.spec.replicas of type int32"),
            ("apiVersion: batch/v1\nkind: Job\nmetadata: {name: restarts}\nspec:\n  template:\n"
             "    spec: {containers: [{name: c, image: i}]}\n",
             'spec.template.spec.restartPolicy: Unsupported value: "Always"'),
            ("kind: Service\nmetadata: {name: two}\nspec: {ports: [{port: 80}, {port: 0, name: b}]}\n",
             "spec.ports[0].name: Required value"),
            ("kind: Service\nmetadata: {name: zero}\nspec: {ports: [{port: 0}]}\n",
             "spec.ports[0].port: Invalid value: 0: must be between 1 and 65535"),
            ("apiVersion: admissionregistration.k8s.io/v1\nkind: ValidatingWebhookConfiguration\n"
             "metadata: {name: hooks}\nwebhooks: [{name: check.example.com, clientConfig: {url: 'https://x'}}]\n",
             "webhooks[0].sideEffects: Required value"),
            ("apiVersion: rbac.authorization.k8s.io/v1\nkind: ClusterRoleBinding\nmetadata: {name: bind}\n"
             "roleRef: {apiGroup: rbac.authorization.k8s.io, kind: ClusterRole, name: r}\n"
             "subjects: [{kind: ServiceAccount, name: sa}]\n", "subjects[0].namespace: Required value"),
        ]
        docs = [d if d.startswith("apiVersion") else "apiVersion: v1\n" + d for d, _ in cases]
        run = self.kubectl("apply", "--dry-run=server", "-f", "-", input="---\n".join(docs))
        self.assertNotEqual(run.returncode, 0)
        for doc, text in cases:
            with self.subTest(doc=doc):
                self.assertIn(text, run.stderr)
        good = 'apiVersion: v1\nkind: Secret\nmetadata: {name: wrapped}\ndata: {k: "czNj\\ncmV0"}\n'
        self.ok("apply", "--dry-run=server", "-f", "-", input=good)

    def test_dry_runs_store_nothing(self):
        manifest = CRD_AND_RESOURCES.replace("shop", "dryshop")
        for mode, suffix in (("client", "(dry run)"), ("server", "(server dry run)")):
            with self.subTest(mode=mode):
                run = self.kubectl("apply", f"--dry-run={mode}", "--validate=false", "-f", "-", input=manifest)
                self.assertIn(f"namespace/dryshop created {suffix}", run.stdout)
                self.assertEqual(self.cluster.objects(namespace="dryshop"), [])
                self.assertIsNone(self.cluster.get("", "Namespace", None, "dryshop"))
        writes = [r for r in self.cluster.requests() if r.startswith(("POST", "PATCH")) and "dryshop" in r]
        self.assertTrue(writes)
        self.assertTrue(all("dryRun=All" in r for r in writes), writes)
        # A server dry run is checked like a real write; a client one never reaches the server.
        bad = "apiVersion: v1\nkind: ConfigMap\nmetadata: {name: Bad_Name, namespace: default}\n"
        self.assertNotEqual(self.kubectl("apply", "--dry-run=server", "-f", "-", input=bad).returncode, 0)
        self.assertEqual(self.kubectl("apply", "--dry-run=client", "-f", "-", input=bad).returncode, 0)

    def test_get_json_lists(self):
        pods = json.loads(self.ok("get", "pods", "-n", "zelvan", "-o", "json").stdout)
        self.assertEqual([p["metadata"]["name"] for p in pods["items"]], ["done", "stuck"])
        stuck = pods["items"][1]
        ready = [c for c in stuck["status"]["conditions"] if c["type"] == "ContainersReady"]
        self.assertEqual((ready[0]["status"], ready[0]["reason"]), ("False", "ContainersNotReady"))
        everywhere = json.loads(self.ok("get", "pods", "-A", "-o", "json").stdout)
        namespaces = {p["metadata"]["namespace"] for p in everywhere["items"]}
        self.assertTrue({"zelvan", "cert-manager", "istio-system"} <= namespaces, namespaces)
        empty = self.ok("get", "deployments", "-n", "kube-public", "-o", "json")
        self.assertEqual(json.loads(empty.stdout)["items"], [])
        self.assertEqual(empty.stderr, "")
        gateways = json.loads(self.ok("get", "gateway", "-n", "zelvan", "-o", "json").stdout)["items"]
        owners = {g["metadata"]["name"]: [o["apiVersion"] for o in g["metadata"].get("ownerReferences", [])]
                  for g in gateways}
        self.assertEqual(owners, {"legacy-gateway": ["zelvan.orvane.io/v1alpha1"],
                                  "current-gateway": ["zelvan.orvane.io/v1alpha2"]})

    def test_prerequisite_groups_are_listed(self):
        cases = [("networking.istio.io", ["destinationrules", "gateways", "virtualservices"]),
                 ("cert-manager.io", ["certificates", "clusterissuers", "issuers"]),
                 ("zelvan.orvane.io", [p for _, p in seeding.OPERATOR_KINDS])]
        for group, plurals in cases:
            with self.subTest(group=group):
                out = self.ok("api-resources", f"--api-group={group}", "-o=name").stdout.split()
                for plural in plurals:
                    self.assertIn(f"{plural}.{group}", out)

    def test_namespace_states(self):
        cases = [("default", 0, "'Active'"), ("leaving", 0, "'Terminating'"),
                 ("nowhere", 1, 'Error from server (NotFound): namespaces "nowhere" not found')]
        for name, code, text in cases:
            with self.subTest(namespace=name):
                run = self.kubectl("get", "ns", name, "-o", "jsonpath='{.status.phase}'")
                self.assertEqual(run.returncode, code)
                self.assertIn(text, run.stdout + run.stderr)
        refused = self.kubectl("apply", "-f", "-", input="apiVersion: v1\nkind: ConfigMap\n"
                               "metadata: {name: late, namespace: leaving}\n")
        self.assertIn("because it is being terminated", refused.stderr)
        missing = self.kubectl("apply", "-f", "-", input="apiVersion: v1\nkind: ConfigMap\n"
                               "metadata: {name: lost, namespace: nowhere}\n")
        self.assertIn('namespaces "nowhere" not found', missing.stderr)

    def test_delete_stream(self):
        manifest = CRD_AND_RESOURCES.replace("shop", "gone")
        manifest = manifest[:manifest.index("---\napiVersion: apiextensions")]
        self.ok("apply", "-f", "-", input=manifest)
        self.assertTrue(self.cluster.objects(namespace="gone"))
        run = self.ok("delete", "--ignore-not-found", "-f", "-", input=manifest)
        self.assertIn('namespace "gone" deleted', run.stdout)
        self.assertEqual(self.cluster.objects(namespace="gone"), [])
        again = self.ok("delete", "--ignore-not-found", "-f", "-", input=manifest)
        self.assertEqual(again.stdout, "")
        self.ok("delete", "Jobs", "no-such-job", "--ignore-not-found", "-n", "zelvan-system")

    def test_patch_daemonset(self):
        self.ok("apply", "-f", "-", input=LOGGER.replace("shop", "default"))
        remove_label = '-p=[{"op": "remove", "path": "/spec/template/metadata/labels/revision"}]'
        remove_selector = '-p=[{"op": "remove", "path": "/spec/selector/matchLabels/revision"}]'
        cases = [
            # The selector of a workload is immutable and must keep matching its pods.
            (remove_selector, 1, "field is immutable"),
            (remove_label, 1, "`selector` does not match template `labels`"),
            ('-p=[{"op": "replace", "path": "/spec/template/spec/containers/0/image", "value": "logger:2"}]',
             0, "daemonset.apps/logger patched"),
            ('-p=[{"op": "remove", "path": "/spec/nothing"}]', 1, "doc is missing path"),
        ]
        for arg, code, text in cases:
            with self.subTest(patch=arg):
                run = self.kubectl("patch", "DaemonSets", "logger", "--allow-missing-template-keys=true",
                                   "--type=json", arg, "-n", "default")
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                self.assertIn(text, run.stdout + run.stderr)
        logger = self.cluster.get("apps", "DaemonSet", "default", "logger")
        self.assertEqual(logger["spec"]["template"]["spec"]["containers"][0]["image"], "logger:2")
        self.assertEqual(logger["spec"]["selector"]["matchLabels"], {"app": "logger", "revision": "r1"})
        missing = self.kubectl("patch", "DaemonSets", "absent", "--type=json", remove_selector, "-n", "default")
        self.assertIn('daemonsets.apps "absent" not found', missing.stderr)

    def test_wait_for_deployments(self):
        run = self.ok("wait", "-n", "cert-manager", "--for=condition=available", "--timeout=30s",
                      "deployment/cert-manager", "deployment/cert-manager-webhook")
        self.assertIn("deployment.apps/cert-manager-webhook condition met", run.stdout)
        timed_out = self.kubectl("wait", "--for=condition=available", "deployment/slow", "-n", "cert-manager",
                                 "--timeout=1s")
        self.assertNotEqual(timed_out.returncode, 0)
        self.assertIn("timed out waiting for the condition", timed_out.stderr)
        absent = self.kubectl("wait", "-n", "cert-manager", "--for=condition=available", "--timeout=1s",
                              "deployment/absent")
        self.assertIn('deployments.apps "absent" not found', absent.stderr)

    def test_wait_sees_a_change_through_the_watch(self):
        import subprocess
        self.cluster.seed([seeding.deployment("later", "default", available=False)])
        waiter = subprocess.Popen(["kubectl", "wait", "-n", "default", "--for=condition=available",
                                   "--timeout=30s", "deployment/later"], env=self.cluster.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            # Wait until kubectl watches, then make the deployment available.
            for _ in range(300):
                if any("watch=true" in r and "later" in r for r in self.cluster.requests()) or \
                        waiter.poll() is not None:
                    break
                import time
                time.sleep(0.05)
            self.cluster.seed([seeding.deployment("later", "default", available=True)])
            out, err = waiter.communicate(timeout=30)
        finally:
            if waiter.poll() is None:
                waiter.kill()
                waiter.communicate()
        self.assertEqual(waiter.returncode, 0, err)
        self.assertIn("condition met", out)


class SwitchesOfTheServer(unittest.TestCase):
    def test_auto_ready_workloads_and_their_pods(self):
        job = ("apiVersion: batch/v1\nkind: Job\nmetadata: {name: install, namespace: default}\n"
               "spec:\n  template:\n    spec:\n      restartPolicy: Never\n"
               "      containers: [{name: install, image: install:1}]\n")
        web = CRD_AND_RESOURCES.split("---\n")[3].replace("shop", "default")
        with StandIn(auto_ready=True, auto_pods=True) as cluster:
            run = cluster.kubectl("apply", "-f", "-", input=web + "---\n" + job)
            self.assertEqual(run.returncode, 0, run.stderr)
            for ref, cond in (("deployment/web", "available"), ("job/install", "complete")):
                with self.subTest(ref=ref):
                    run = cluster.kubectl("wait", "-n", "default", f"--for=condition={cond}", "--timeout=10s", ref)
                    self.assertEqual(run.returncode, 0, run.stderr)
            pods = json.loads(cluster.kubectl("get", "pods", "-n", "default", "-o", "json").stdout)["items"]
            verdict = sorted((p["metadata"]["ownerReferences"][0]["kind"],
                              next(c for c in p["status"]["conditions"] if c["type"] == "ContainersReady")["status"],
                              next(c for c in p["status"]["conditions"] if c["type"] == "ContainersReady").get("reason"))
                             for p in pods)
            self.assertEqual(verdict, [("Deployment", "True", None), ("Deployment", "True", None),
                                       ("Job", "False", "PodCompleted")])
            cluster.kubectl("delete", "deployment", "web", "-n", "default")
            self.assertEqual([p["metadata"]["ownerReferences"][0]["kind"]
                              for p in cluster.objects(kind="Pod", namespace="default")], ["Job"])

    def test_faults(self):
        # Failing the reads of single deployments makes `kubectl wait` fail at once, while the
        # listing of the namespace still works: the quick way to a failed wait.
        single = r"^GET /apis/apps/v1/namespaces/cert-manager/deployments/"
        with StandIn(presets=["cert-manager"], fail=single) as cluster:
            run = cluster.kubectl("wait", "-n", "cert-manager", "--for=condition=available", "--timeout=300s",
                                  "deployment/cert-manager")
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("InternalError", run.stderr)
            listing = cluster.kubectl("get", "deployments", "-n", "cert-manager", "-o", "json")
            self.assertEqual(len(json.loads(listing.stdout)["items"]), 3)
            cluster.set_faults(fail=single, times=2)
            codes = [cluster.kubectl("wait", "-n", "cert-manager", "--for=condition=available", "--timeout=5s",
                                     "deployment/cert-manager").returncode for _ in range(3)]
            self.assertEqual([c != 0 for c in codes], [True, True, False])
            cluster.set_faults(never_ready=True)
            run = cluster.kubectl("wait", "-n", "cert-manager", "--for=condition=available", "--timeout=1s",
                                  "deployment/cert-manager")
            self.assertIn("timed out waiting for the condition", run.stderr)
            cluster.set_faults(fail=r"^POST ", status=503, never_ready=False)
            run = cluster.kubectl("apply", "-f", "-", input="apiVersion: v1\nkind: Namespace\nmetadata: {name: fresh}\n")
            self.assertIn("ServiceUnavailable", run.stderr)
            run = cluster.kubectl("wait", "-n", "cert-manager", "--for=condition=available", "--timeout=5s",
                                  "deployment/cert-manager")
            self.assertEqual(run.returncode, 0, run.stderr)


    def test_refused_request_leaves_the_connection_usable(self):
        import http.client
        body = json.dumps({"apiVersion": "v1", "kind": "ConfigMap", "metadata": {"name": "kept"}})
        with StandIn(fail=r"^POST /api/v1/namespaces/default/configmaps", fail_times=1) as cluster:
            conn = http.client.HTTPConnection("127.0.0.1", cluster.port, timeout=10)
            try:
                answers = []
                for path in ("/api/v1/namespaces/default/nosuchthings", "/api/v1/namespaces/default/configmaps",
                             "/api/v1/namespaces/default/configmaps"):
                    conn.request("POST", path, body=body, headers={"Content-Type": "application/json"})
                    response = conn.getresponse()
                    answers.append((response.status, json.loads(response.read()).get("reason")))
            finally:
                conn.close()
            self.assertEqual(answers, [(404, "NotFound"), (500, "InternalError"), (201, None)])

    def test_legacy_discovery(self):
        with StandIn(presets=["cert-manager"], legacy_discovery=True) as cluster:
            run = cluster.kubectl("apply", "-f", "-", input=CRD_AND_RESOURCES)
            self.assertIn("ensure CRDs are installed first", run.stderr)
            run = cluster.kubectl("apply", "-f", "-", input=CRD_AND_RESOURCES)
            self.assertEqual(run.returncode, 0, run.stderr)
            names = cluster.kubectl("api-resources", "--api-group=cert-manager.io", "-o=name").stdout.split()
            self.assertEqual(names, ["certificaterequests.cert-manager.io", "certificates.cert-manager.io",
                                     "clusterissuers.cert-manager.io", "issuers.cert-manager.io"])
            self.assertIn("GET /apis/example.com/v1 200", [r.split("?")[0] + " " + r.rsplit(" ", 1)[1]
                                                           for r in cluster.requests()])


class PatchRules(unittest.TestCase):
    def test_strategic_merge(self):
        containers = {"spec": {"containers": [{"name": "a", "image": "a:1", "env": [{"name": "X", "value": "1"}]},
                                              {"name": "b", "image": "b:1"}]}}
        cases = [
            ("merge by name", {"spec": {"containers": [{"name": "b", "image": "b:2"}]}},
             [{"name": "a", "image": "a:1", "env": [{"name": "X", "value": "1"}]}, {"name": "b", "image": "b:2"}]),
            ("delete directive", {"spec": {"containers": [{"name": "a", "$patch": "delete"}]}},
             [{"name": "b", "image": "b:1"}]),
            ("nested env merge", {"spec": {"containers": [{"name": "a", "env": [{"name": "Y", "value": "2"}]}]}},
             [{"name": "a", "image": "a:1", "env": [{"name": "X", "value": "1"}, {"name": "Y", "value": "2"}]},
              {"name": "b", "image": "b:1"}]),
            ("element order", {"spec": {"$setElementOrder/containers": [{"name": "b"}, {"name": "a"}]}},
             [{"name": "b", "image": "b:1"}, {"name": "a", "image": "a:1", "env": [{"name": "X", "value": "1"}]}]),
            ("replace directive", {"spec": {"containers": [{"name": "c", "image": "c:1"}, {"$patch": "replace"}]}},
             [{"name": "c", "image": "c:1"}]),
        ]
        for name, p, expected in cases:
            with self.subTest(name):
                self.assertEqual(patch.strategic_merge_patch(containers, p)["spec"]["containers"], expected)
        doc = {"metadata": {"labels": {"a": "1", "b": "2"}, "finalizers": ["x"]}, "spec": {"args": ["1", "2"]}}
        merged = patch.strategic_merge_patch(doc, {"metadata": {"labels": {"a": None}, "finalizers": ["y"]},
                                                   "spec": {"args": ["3"]}})
        self.assertEqual(merged, {"metadata": {"labels": {"b": "2"}, "finalizers": ["x", "y"]}, "spec": {"args": ["3"]}})
        self.assertEqual(patch.strategic_merge_patch({"spec": {"a": 1, "b": 2}},
                                                     {"spec": {"$retainKeys": ["b"], "b": 3}}), {"spec": {"b": 3}})

    def test_merge_and_json_patch(self):
        self.assertEqual(patch.merge_patch({"a": {"b": 1, "c": 2}, "l": [1, 2]}, {"a": {"b": None}, "l": [3]}),
                         {"a": {"c": 2}, "l": [3]})
        doc = {"a": {"b": [1, 2]}, "k~/": 1}
        cases = [
            ([{"op": "add", "path": "/a/b/-", "value": 3}], {"a": {"b": [1, 2, 3]}, "k~/": 1}),
            ([{"op": "add", "path": "/a/b/0", "value": 0}], {"a": {"b": [0, 1, 2]}, "k~/": 1}),
            ([{"op": "remove", "path": "/k~0~1"}], {"a": {"b": [1, 2]}}),
            ([{"op": "replace", "path": "/a/b/1", "value": 9}], {"a": {"b": [1, 9]}, "k~/": 1}),
            ([{"op": "move", "from": "/a/b", "path": "/c"}], {"a": {}, "c": [1, 2], "k~/": 1}),
            ([{"op": "copy", "from": "/a/b/0", "path": "/d"}], {"a": {"b": [1, 2]}, "k~/": 1, "d": 1}),
        ]
        for ops, expected in cases:
            with self.subTest(ops=ops):
                self.assertEqual(patch.json_patch(doc, ops), expected)
        for ops in ([{"op": "remove", "path": "/a/x"}], [{"op": "test", "path": "/k~0~1", "value": 2}],
                    [{"op": "add", "path": "/a/b/7", "value": 1}], [{"op": "jump", "path": "/a"}]):
            with self.subTest(failing=ops):
                with self.assertRaises(patch.PatchError):
                    patch.json_patch(doc, ops)
        self.assertEqual(doc, {"a": {"b": [1, 2]}, "k~/": 1})


class SelectorRules(unittest.TestCase):
    def test_labels(self):
        labels = {"app": "web", "tier": "front"}
        cases = [("", True), ("app=web", True), ("app==web", True), ("app!=web", False), ("app=web,tier=back", False),
                 ("tier in (front, back)", True), ("tier notin (front)", False), ("tier", True), ("!tier", False),
                 ("missing!=x", True), ("app in (db),tier", False)]
        for text, expected in cases:
            with self.subTest(text):
                self.assertEqual(selectors.parse_labels(text)(labels), expected)
        with self.assertRaises(selectors.SelectorError):
            selectors.parse_labels("app in web")

    def test_fields(self):
        obj = {"metadata": {"name": "web", "namespace": "shop"}, "status": {"phase": "Running"}}
        cases = [("metadata.name=web", True), ("metadata.name=db", False), ("metadata.namespace!=shop", False),
                 ("metadata.name=web,status.phase=Running", True), ("spec.nodeName=", True)]
        for text, expected in cases:
            with self.subTest(text):
                self.assertEqual(selectors.parse_fields(text)(obj), expected)


if __name__ == "__main__":
    unittest.main()
