"""The kinds the server serves: built-in ones and those registered by custom resource definitions."""

import threading

ALL_VERBS = ["create", "delete", "deletecollection", "get", "list", "patch", "update", "watch"]
STATUS_VERBS = ["get", "patch", "update"]


class Resource:
    """One served resource of one group version."""

    def __init__(self, group, version, kind, plural, namespaced, short_names=(), categories=(),
                 status=False, schema=None, crd_name=None):
        self.group = group
        self.version = version
        self.kind = kind
        self.plural = plural
        self.singular = kind.lower()
        self.namespaced = namespaced
        self.short_names = list(short_names)
        self.categories = list(categories)
        self.status = status        # has a status subresource: the main resource leaves status alone
        self.schema = schema        # structural schema of a custom resource, None for built-in kinds
        self.crd_name = crd_name

    @property
    def api_version(self):
        return f"{self.group}/{self.version}" if self.group else self.version

    @property
    def group_resource(self):
        """The name the API uses in messages: plural, or plural.group."""
        return f"{self.plural}.{self.group}" if self.group else self.plural

    @property
    def builtin(self):
        return self.crd_name is None

    @property
    def store_key(self):
        # Versions of one group and plural share one storage.
        return (self.group, self.plural)

    def path(self, namespace=None, name=None):
        root = f"/apis/{self.group}/{self.version}" if self.group else "/api/v1"
        parts = [root]
        if self.namespaced and namespace:
            parts.append(f"namespaces/{namespace}")
        parts.append(self.plural)
        if name:
            parts.append(name)
        return "/".join(parts)


def _builtins():
    r = Resource
    return [
        r("", "v1", "Namespace", "namespaces", False, ["ns"], status=True),
        r("", "v1", "ConfigMap", "configmaps", True, ["cm"]),
        r("", "v1", "Secret", "secrets", True),
        r("", "v1", "Service", "services", True, ["svc"], ["all"], status=True),
        r("", "v1", "ServiceAccount", "serviceaccounts", True, ["sa"]),
        r("", "v1", "Pod", "pods", True, ["po"], ["all"], status=True),
        r("", "v1", "Endpoints", "endpoints", True, ["ep"]),
        r("", "v1", "Event", "events", True, ["ev"]),
        r("", "v1", "PersistentVolumeClaim", "persistentvolumeclaims", True, ["pvc"], status=True),
        r("", "v1", "PersistentVolume", "persistentvolumes", False, ["pv"], status=True),
        r("", "v1", "Node", "nodes", False, ["no"], status=True),
        r("", "v1", "ResourceQuota", "resourcequotas", True, ["quota"], status=True),
        r("", "v1", "LimitRange", "limitranges", True, ["limits"]),
        r("apps", "v1", "Deployment", "deployments", True, ["deploy"], ["all"], status=True),
        r("apps", "v1", "DaemonSet", "daemonsets", True, ["ds"], ["all"], status=True),
        r("apps", "v1", "StatefulSet", "statefulsets", True, ["sts"], ["all"], status=True),
        r("apps", "v1", "ReplicaSet", "replicasets", True, ["rs"], ["all"], status=True),
        r("apps", "v1", "ControllerRevision", "controllerrevisions", True),
        r("batch", "v1", "Job", "jobs", True, [], ["all"], status=True),
        r("batch", "v1", "CronJob", "cronjobs", True, ["cj"], ["all"], status=True),
        r("autoscaling", "v2", "HorizontalPodAutoscaler", "horizontalpodautoscalers", True, ["hpa"], ["all"], status=True),
        r("autoscaling", "v1", "HorizontalPodAutoscaler", "horizontalpodautoscalers", True, ["hpa"], ["all"], status=True),
        r("policy", "v1", "PodDisruptionBudget", "poddisruptionbudgets", True, ["pdb"], status=True),
        r("networking.k8s.io", "v1", "NetworkPolicy", "networkpolicies", True, ["netpol"]),
        r("networking.k8s.io", "v1", "Ingress", "ingresses", True, ["ing"], status=True),
        r("networking.k8s.io", "v1", "IngressClass", "ingressclasses", False),
        r("rbac.authorization.k8s.io", "v1", "Role", "roles", True),
        r("rbac.authorization.k8s.io", "v1", "RoleBinding", "rolebindings", True),
        r("rbac.authorization.k8s.io", "v1", "ClusterRole", "clusterroles", False),
        r("rbac.authorization.k8s.io", "v1", "ClusterRoleBinding", "clusterrolebindings", False),
        r("storage.k8s.io", "v1", "StorageClass", "storageclasses", False, ["sc"]),
        r("scheduling.k8s.io", "v1", "PriorityClass", "priorityclasses", False, ["pc"]),
        r("coordination.k8s.io", "v1", "Lease", "leases", True),
        r("admissionregistration.k8s.io", "v1", "MutatingWebhookConfiguration", "mutatingwebhookconfigurations", False),
        r("admissionregistration.k8s.io", "v1", "ValidatingWebhookConfiguration", "validatingwebhookconfigurations", False),
        r("apiextensions.k8s.io", "v1", "CustomResourceDefinition", "customresourcedefinitions", False, ["crd", "crds"], status=True),
        r("apiregistration.k8s.io", "v1", "APIService", "apiservices", False, status=True),
    ]


class Catalog:
    """Thread-safe table of served resources, in discovery order (built-in groups first)."""

    def __init__(self):
        self._lock = threading.RLock()
        self._resources = _builtins()
        self.generation = 0   # bumped on every change, so documents derived from it can be re-hashed

    def resources(self):
        with self._lock:
            return list(self._resources)

    def find(self, group, version, plural):
        with self._lock:
            for r in self._resources:
                if r.group == group and r.version == version and r.plural == plural:
                    return r
        return None

    def find_kind(self, api_version, kind):
        group, _, version = api_version.rpartition("/")
        with self._lock:
            for r in self._resources:
                if r.group == group and r.version == version and r.kind == kind:
                    return r
        return None

    def group_versions(self):
        """[(group, [versions in preference order])] in discovery order."""
        order = []
        with self._lock:
            for r in self._resources:
                entry = next((e for e in order if e[0] == r.group), None)
                if entry is None:
                    entry = (r.group, [])
                    order.append(entry)
                if r.version not in entry[1]:
                    entry[1].append(r.version)
        return order

    def register_crd(self, crd):
        """Serves the versions of a definition; replaces what an earlier state of it served."""
        spec = crd.get("spec", {})
        names = spec.get("names", {})
        name = crd["metadata"]["name"]
        served = []
        for v in spec.get("versions", []):
            if not v.get("served", True):
                continue
            schema = (v.get("schema") or {}).get("openAPIV3Schema")
            has_status = "status" in (v.get("subresources") or {})
            served.append(Resource(spec["group"], v["name"], names["kind"], names["plural"],
                                   spec.get("scope", "Namespaced") == "Namespaced",
                                   names.get("shortNames", []), names.get("categories", []),
                                   status=has_status, schema=schema, crd_name=name))
        # The storage version is listed first so that it is the preferred one.
        storage = [v["name"] for v in spec.get("versions", []) if v.get("storage")]
        served.sort(key=lambda res: 0 if res.version in storage else 1)
        with self._lock:
            self._resources = [r for r in self._resources if r.crd_name != name] + served
            self.generation += 1

    def unregister_crd(self, name):
        with self._lock:
            self._resources = [r for r in self._resources if r.crd_name != name]
            self.generation += 1
