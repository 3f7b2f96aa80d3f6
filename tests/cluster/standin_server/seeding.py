"""Objects a test puts in the cluster before it starts: builders, named presets and loading.

Seeded objects bypass the checks of the API (a test may want an odd state, such as a pod that
is not ready or a namespace being deleted) but get the bookkeeping the API would give them."""

import copy
import json
import uuid

from .api import apply_defaults
from .controllers import make_pod, now

ISTIO_GROUP = "networking.istio.io"
CERT_MANAGER_GROUP = "cert-manager.io"
OPERATOR_GROUP = "zelvan.orvane.io"

_OPEN_SCHEMA = {"type": "object", "x-kubernetes-preserve-unknown-fields": True}


class SeedError(ValueError):
    pass


# ---- builders

def namespace(name, terminating=False):
    ns = {"apiVersion": "v1", "kind": "Namespace", "metadata": {"name": name},
          "spec": {"finalizers": ["kubernetes"]}, "status": {"phase": "Active"}}
    if terminating:
        ns["metadata"]["deletionTimestamp"] = now()
        ns["status"] = {"phase": "Terminating"}
    return ns


def crd(group, kind, plural, versions=("v1",), scope="Namespaced", schema=None, storage=None, short_names=()):
    """A custom resource definition; the first version stores unless `storage` names another."""
    storage = storage or versions[0]
    names = {"kind": kind, "listKind": f"{kind}List", "plural": plural, "singular": kind.lower()}
    if short_names:
        names["shortNames"] = list(short_names)
    return {"apiVersion": "apiextensions.k8s.io/v1", "kind": "CustomResourceDefinition",
            "metadata": {"name": f"{plural}.{group}"},
            "spec": {"group": group, "names": names, "scope": scope,
                     "versions": [{"name": v, "served": True, "storage": v == storage,
                                   "schema": {"openAPIV3Schema": copy.deepcopy(schema or _OPEN_SCHEMA)},
                                   "subresources": {"status": {}}} for v in versions]}}


def deployment(name, ns, available=True, labels=None, replicas=1):
    labels = labels or {"app": name}
    stamp = now()
    return {"apiVersion": "apps/v1", "kind": "Deployment", "metadata": {"name": name, "namespace": ns, "labels": labels},
            "spec": {"replicas": replicas, "selector": {"matchLabels": labels},
                     "template": {"metadata": {"labels": labels},
                                  "spec": {"containers": [{"name": name, "image": f"standin/{name}"}]}}},
            "status": {"observedGeneration": 1, "replicas": replicas, "updatedReplicas": replicas,
                       "readyReplicas": replicas if available else 0,
                       "availableReplicas": replicas if available else 0,
                       "conditions": [{"type": "Available", "status": "True" if available else "False",
                                       "reason": "MinimumReplicasAvailable" if available else "MinimumReplicasUnavailable",
                                       "lastUpdateTime": stamp, "lastTransitionTime": stamp},
                                      {"type": "Progressing", "status": "True", "reason": "NewReplicaSetAvailable",
                                       "lastUpdateTime": stamp, "lastTransitionTime": stamp}]}}


def pod(name, ns, ready=True, completed=False, reason=None, labels=None, containers=("main",)):
    """A pod whose ContainersReady condition is True (ready), False with `reason` (not ready), or
    False with PodCompleted (completed)."""
    return make_pod(name, ns, ready=ready, completed=completed, reason=reason, labels=labels, containers=containers)


def owned(obj, api_version, kind, owner_name, uid=None):
    obj = copy.deepcopy(obj)
    obj["metadata"].setdefault("ownerReferences", []).append(
        {"apiVersion": api_version, "kind": kind, "name": owner_name, "uid": uid or str(uuid.uuid4()),
         "controller": True, "blockOwnerDeletion": True})
    return obj


def istio_resource(kind, name, ns, version="v1beta1"):
    spec = {"selector": {"istio": "ingressgateway"}, "servers": []} if kind == "Gateway" else {"hosts": ["*"]}
    return {"apiVersion": f"{ISTIO_GROUP}/{version}", "kind": kind, "metadata": {"name": name, "namespace": ns},
            "spec": spec}


# ---- presets

OPERATOR_KINDS = [
    ("ZelvanDatastore", "zelvandatastores"), ("ZelvanDeployment", "zelvandeployments"),
    ("ZelvanEnvironment", "zelvanenvironments"), ("ZelvanOrganization", "zelvanorganizations"),
    ("ZelvanRoute", "zelvanroutes"), ("ZelvanTelemetry", "zelvantelemetries"),
    ("CassandraDataReplication", "cassandradatareplications"),
]


def istio():
    objs = [crd(ISTIO_GROUP, kind, plural, ("v1", "v1beta1", "v1alpha3"), short_names=short)
            for kind, plural, short in (("Gateway", "gateways", ["gw"]), ("VirtualService", "virtualservices", ["vs"]),
                                        ("DestinationRule", "destinationrules", ["dr"]),
                                        ("ServiceEntry", "serviceentries", ["se"]), ("Sidecar", "sidecars", []))]
    objs.append(namespace("istio-system"))
    for name in ("istiod", "istio-ingressgateway"):
        objs.append(deployment(name, "istio-system", labels={"app": name}))
        objs.append(pod(f"{name}-5d4c8b7f9-x2x7q", "istio-system", labels={"app": name}, containers=(name,)))
    return objs


def cert_manager():
    objs = [crd(CERT_MANAGER_GROUP, kind, plural, ("v1",), scope=scope, short_names=short)
            for kind, plural, scope, short in (("Certificate", "certificates", "Namespaced", ["cert", "certs"]),
                                               ("CertificateRequest", "certificaterequests", "Namespaced", ["cr"]),
                                               ("Issuer", "issuers", "Namespaced", []),
                                               ("ClusterIssuer", "clusterissuers", "Cluster", []))]
    objs.append(namespace("cert-manager"))
    for name in ("cert-manager", "cert-manager-cainjector", "cert-manager-webhook"):
        objs.append(deployment(name, "cert-manager", labels={"app": name}))
        objs.append(pod(f"{name}-7c9f8b6d5-q8w2z", "cert-manager", labels={"app": name}, containers=(name,)))
    return objs


def operator_crds():
    return [crd(OPERATOR_GROUP, kind, plural, ("v1alpha2", "v1alpha1")) for kind, plural in OPERATOR_KINDS]


def legacy_istio(ns):
    """Gateways and virtual services as an older operator release left them in ns: two owned by a
    v1alpha1 ZelvanDeployment, and one of each that must be left alone."""
    old = f"{OPERATOR_GROUP}/v1alpha1"
    return [
        namespace(ns),
        owned(istio_resource("Gateway", "legacy-gateway", ns), old, "ZelvanDeployment", "legacy"),
        owned(istio_resource("VirtualService", "legacy-route", ns), old, "ZelvanDeployment", "legacy"),
        owned(istio_resource("Gateway", "current-gateway", ns), f"{OPERATOR_GROUP}/v1alpha2", "ZelvanDeployment", "now"),
        istio_resource("VirtualService", "unowned-route", ns),
    ]


PRESETS = {
    "istio": lambda arg: istio(),
    "cert-manager": lambda arg: cert_manager(),
    "prerequisites": lambda arg: istio() + cert_manager(),
    "operator-crds": lambda arg: operator_crds(),
    "legacy-istio": lambda arg: istio() + legacy_istio(arg or "zelvan"),
    "terminating": lambda arg: [namespace(arg or "terminating", terminating=True)],
    "namespace": lambda arg: [namespace(arg or "zelvan")],
}


def preset(spec):
    """Objects of a preset named as NAME or NAME:ARGUMENT."""
    name, _, arg = spec.partition(":")
    if name not in PRESETS:
        raise SeedError(f"unknown preset {name!r}; known: {', '.join(sorted(PRESETS))}")
    return PRESETS[name](arg)


# ---- loading

def items_of(doc):
    """Objects of a seed document: a list, a List object or a single object."""
    if doc is None:
        return []
    if isinstance(doc, list):
        return doc
    if isinstance(doc, dict) and isinstance(doc.get("items"), list):
        return doc["items"]
    if isinstance(doc, dict):
        return [doc]
    raise SeedError("a seed document is a JSON object or array")


def load_file(path):
    with open(path, encoding="utf-8") as f:
        try:
            return items_of(json.load(f))
        except ValueError as e:
            raise SeedError(f"{path}: {e}") from None


def _rank(obj):
    kind = obj.get("kind")
    return 0 if kind == "CustomResourceDefinition" else 1 if kind == "Namespace" else 2


def seed(api, items):
    """Stores the objects (definitions first, then namespaces, then the rest); replaces existing ones."""
    count = 0
    for obj in sorted((copy.deepcopy(o) for o in items), key=_rank):
        if not isinstance(obj, dict) or "apiVersion" not in obj or "kind" not in obj:
            raise SeedError(f"a seeded object needs apiVersion and kind: {obj!r}")
        res = api.catalog.find_kind(obj["apiVersion"], obj["kind"])
        if res is None:
            raise SeedError(f'no kind "{obj["kind"]}" is served in version "{obj["apiVersion"]}"')
        meta = obj.setdefault("metadata", {})
        if not meta.get("name"):
            raise SeedError(f"a seeded {obj['kind']} needs metadata.name")
        if res.namespaced:
            meta.setdefault("namespace", "default")
            if api.store.get(("", "namespaces"), "", meta["namespace"]) is None:
                seed(api, [namespace(meta["namespace"])])
        else:
            meta.pop("namespace", None)
        old = api.store.get(res.store_key, meta.get("namespace", ""), meta["name"])
        meta.setdefault("uid", old["metadata"]["uid"] if old else str(uuid.uuid4()))
        meta.setdefault("creationTimestamp", now())
        meta.setdefault("generation", 1)
        status = obj.get("status")
        apply_defaults(res, obj)
        if status is not None and res.kind != "CustomResourceDefinition":
            obj["status"] = status
        if res.kind == "CustomResourceDefinition" and res.group == "apiextensions.k8s.io":
            api.catalog.register_crd(obj)
        api.store.put(res.store_key, obj, "MODIFIED" if old else "ADDED")
        count += 1
    return count
