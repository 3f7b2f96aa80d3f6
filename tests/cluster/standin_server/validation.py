"""The checks of built-in kinds that catch the mistakes manifests really make: names, labels,
values of the wrong JSON type, bad base64 in secrets, workloads whose selector misses their pods."""

import base64
import binascii
import re

_SUBDOMAIN = re.compile(r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?(\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*$")
_LABEL_1123 = re.compile(r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?$")
_LABEL_1035 = re.compile(r"^[a-z]([-a-z0-9]*[a-z0-9])?$")
_LABEL_VALUE = re.compile(r"^(([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9])?$")
_QUALIFIED = re.compile(r"^([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]$")

_SUBDOMAIN_TEXT = ("a lowercase RFC 1123 subdomain must consist of lower case alphanumeric characters, '-' or '.', "
                   "and must start and end with an alphanumeric character (e.g. 'example.com', regex used for "
                   "validation is '[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*')")
_LABEL_1123_TEXT = ("a lowercase RFC 1123 label must consist of lower case alphanumeric characters or '-', and must "
                    "start and end with an alphanumeric character (e.g. 'my-name',  or '123-abc', regex used for "
                    "validation is '[a-z0-9]([-a-z0-9]*[a-z0-9])?')")
_LABEL_1035_TEXT = ("a DNS-1035 label must consist of lower case alphanumeric characters or '-', start with an "
                    "alphabetic character, and end with an alphanumeric character (e.g. 'my-name',  or 'abc-123', "
                    "regex used for validation is '[a-z]([-a-z0-9]*[a-z0-9])?')")
_LABEL_VALUE_TEXT = ("a valid label must be an empty string or consist of alphanumeric characters, '-', '_' or '.', "
                     "and must start and end with an alphanumeric character (e.g. 'MyValue',  or 'my_value',  or "
                     "'12345', regex used for validation is '(([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9])?')")

_GO_TYPES = {bool: "bool", int: "number", float: "number", list: "array", dict: "object"}
_WORKLOADS = {("apps", "Deployment"), ("apps", "DaemonSet"), ("apps", "StatefulSet"), ("apps", "ReplicaSet")}


class DecodeError(ValueError):
    """The object cannot be read as its kind (HTTP 400)."""


def _quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _string_map(value, go_field, errors):
    if value is None:
        return
    if not isinstance(value, dict):
        raise DecodeError(f"json: cannot unmarshal {_GO_TYPES.get(type(value), 'string')} into Go struct field "
                          f"{go_field} of type map[string]string")
    for v in value.values():
        if not isinstance(v, str):
            raise DecodeError(f"json: cannot unmarshal {_GO_TYPES.get(type(v), 'string')} into Go struct field "
                              f"{go_field} of type string")


def _check_meta(meta, path, go_prefix, errors):
    if not isinstance(meta, dict):
        return
    _string_map(meta.get("labels"), f"{go_prefix}.labels", errors)
    _string_map(meta.get("annotations"), f"{go_prefix}.annotations", errors)
    for key, value in (meta.get("labels") or {}).items():
        name = key.rsplit("/", 1)[-1]
        if len(name) > 63 or not _QUALIFIED.match(name):
            errors.append(f"{path}.labels: Invalid value: {_quote(key)}: name part must consist of alphanumeric "
                          "characters, '-', '_' or '.', and must start and end with an alphanumeric character")
        if len(value) > 63:
            errors.append(f"{path}.labels: Invalid value: {_quote(value)}: must be no more than 63 characters")
        elif not _LABEL_VALUE.match(value):
            errors.append(f"{path}.labels: Invalid value: {_quote(value)}: {_LABEL_VALUE_TEXT}")


_B64 = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")


def _base64_fault(text):
    """Offset of the first byte that standard padded base64 refuses (line breaks are skipped, as the
    API's decoder does), or None."""
    chars = [(i, c) for i, c in enumerate(text) if c not in "\r\n"]
    data = "".join(c for _, c in chars)
    for k, (i, c) in enumerate(chars):
        if c == "=":
            rest = data[k:]
            if (k % 4) < 2 or rest not in ("=", "==") or (len(data) % 4) != 0 or (rest == "==" and k % 4 != 2):
                return i
            return None
        if c not in _B64:
            return i
    if len(data) % 4:
        return len(text)
    try:
        base64.b64decode(data, validate=True)
    except (binascii.Error, ValueError):
        return len(text)
    return None


def check_name(resource, name):
    """Returns the field error of an unusable name, or None."""
    if resource.group == "rbac.authorization.k8s.io":
        if "/" in name or "%" in name or name in (".", ".."):
            return f"metadata.name: Invalid value: {_quote(name)}: may not contain '/' or '%'"
        return None
    if resource.kind == "Namespace":
        if len(name) > 63 or not _LABEL_1123.match(name):
            return f"metadata.name: Invalid value: {_quote(name)}: {_LABEL_1123_TEXT}"
        return None
    if resource.kind == "Service" and resource.group == "":
        if len(name) > 63 or not _LABEL_1035.match(name):
            return f"metadata.name: Invalid value: {_quote(name)}: {_LABEL_1035_TEXT}"
        return None
    if len(name) > 253 or not _SUBDOMAIN.match(name):
        return f"metadata.name: Invalid value: {_quote(name)}: {_SUBDOMAIN_TEXT}"
    return None


def _check_pod_spec(spec, path, errors):
    if not isinstance(spec, dict):
        errors.append(f"{path}.containers: Required value")
        return
    containers = spec.get("containers")
    if not containers:
        errors.append(f"{path}.containers: Required value")
        return
    for field in ("containers", "initContainers"):
        for i, c in enumerate(spec.get(field) or []):
            if not isinstance(c, dict):
                continue
            if not c.get("name"):
                errors.append(f"{path}.{field}[{i}].name: Required value")
            if not c.get("image"):
                errors.append(f"{path}.{field}[{i}].image: Required value")


def _selector_matches(selector, labels):
    for key, value in (selector.get("matchLabels") or {}).items():
        if labels.get(key) != value:
            return False
    for expr in selector.get("matchExpressions") or []:
        key, op, values = expr.get("key"), expr.get("operator"), expr.get("values") or []
        if op == "In" and labels.get(key) not in values:
            return False
        if op == "NotIn" and labels.get(key) in values:
            return False
        if op == "Exists" and key not in labels:
            return False
        if op == "DoesNotExist" and key in labels:
            return False
    return True


def check_metadata(obj):
    """Field errors of the labels and annotations every kind carries; DecodeError for non-texts."""
    errors = []
    _check_meta(obj.get("metadata"), "metadata", "ObjectMeta.metadata", errors)
    return errors


# Fields of built-in kinds with a fixed JSON type: (path, type, Go struct that holds the field).
# A value of another type is refused while the object is read, before any other check.
_CONTAINER_FIELDS = [
    ("name", "string", "Container"), ("image", "string", "Container"), ("args[]", "string", "Container"),
    ("command[]", "string", "Container"), ("env[].name", "string", "EnvVar"), ("env[].value", "string", "EnvVar"),
    ("ports[].containerPort", "int32", "ContainerPort"), ("ports[].name", "string", "ContainerPort"),
]
_POD_SPEC_PATHS = {
    ("", "Pod"): "spec",
    ("apps", "Deployment"): "spec.template.spec", ("apps", "DaemonSet"): "spec.template.spec",
    ("apps", "StatefulSet"): "spec.template.spec", ("apps", "ReplicaSet"): "spec.template.spec",
    ("batch", "Job"): "spec.template.spec", ("batch", "CronJob"): "spec.jobTemplate.spec.template.spec",
}
_TYPED_FIELDS = {
    ("apps", "Deployment"): [("spec.replicas", "int32", "DeploymentSpec")],
    ("apps", "StatefulSet"): [("spec.replicas", "int32", "StatefulSetSpec")],
    ("apps", "ReplicaSet"): [("spec.replicas", "int32", "ReplicaSetSpec")],
    ("batch", "Job"): [("spec.backoffLimit", "int32", "JobSpec"), ("spec.completions", "int32", "JobSpec")],
    ("", "Service"): [("spec.ports[].port", "int32", "ServicePort"), ("spec.ports[].nodePort", "int32", "ServicePort"),
                      ("spec.ports[].name", "string", "ServicePort"), ("spec.type", "string", "ServiceSpec")],
}
_JSON_KIND = {bool: "bool", int: "number", float: "number", str: "string", list: "array", dict: "object"}


def _typed_ok(value, expected):
    if expected == "string":
        return isinstance(value, str)
    return isinstance(value, int) and not isinstance(value, bool)


def _walk(node, steps, found):
    """Yields the values at a dotted path whose steps may end in [] (every element of a list)."""
    if not steps:
        found.append(node)
        return
    step = steps[0]
    many = step.endswith("[]")
    key = step[:-2] if many else step
    if not isinstance(node, dict) or node.get(key) is None:
        return
    child = node[key]
    if many:
        for item in child if isinstance(child, list) else []:
            _walk(item, steps[1:], found)
    else:
        _walk(child, steps[1:], found)


def _check_types(resource, obj):
    fields = list(_TYPED_FIELDS.get((resource.group, resource.kind), []))
    pod = _POD_SPEC_PATHS.get((resource.group, resource.kind))
    if pod:
        for group in ("containers[]", "initContainers[]"):
            fields += [(f"{pod}.{group}.{path}", typ, struct) for path, typ, struct in _CONTAINER_FIELDS]
    for path, expected, struct in fields:
        found = []
        _walk(obj, path.split("."), found)
        for value in found:
            if value is not None and not _typed_ok(value, expected):
                raise DecodeError(f"json: cannot unmarshal {_JSON_KIND.get(type(value), 'string')} into Go struct "
                                  f"field {struct}.{path.replace('[]', '')} of type {expected}")


def _check_service(spec, errors):
    spec = spec if isinstance(spec, dict) else {}
    ports = spec.get("ports") or []
    if not ports and spec.get("type") != "ExternalName" and spec.get("clusterIP") != "None":
        errors.append("spec.ports: Required value")
    for i, port in enumerate(ports):
        if not isinstance(port, dict):
            continue
        if len(ports) > 1 and not port.get("name"):
            errors.append(f"spec.ports[{i}].name: Required value")
        number = port.get("port", 0)
        if not 1 <= number <= 65535:
            errors.append(f"spec.ports[{i}].port: Invalid value: {number}: must be between 1 and 65535, inclusive")


def _check_webhooks(obj, errors):
    seen = set()
    for i, hook in enumerate(obj.get("webhooks") or []):
        if not isinstance(hook, dict):
            continue
        name = hook.get("name", "")
        if len(name.split(".")) < 3:
            errors.append(f'webhooks[{i}].name: Invalid value: "{name}": should be a domain with at least three '
                          "segments separated by dots")
        elif name in seen:
            errors.append(f'webhooks[{i}].name: Duplicate value: "{name}"')
        seen.add(name)
        if hook.get("sideEffects") not in ("None", "NoneOnDryRun"):
            errors.append(f"webhooks[{i}].sideEffects: Required value: must specify one of None, NoneOnDryRun")
        if not hook.get("admissionReviewVersions"):
            errors.append(f"webhooks[{i}].admissionReviewVersions: Required value: must specify one of v1, v1beta1")
        config = hook.get("clientConfig") or {}
        if bool(config.get("url")) == bool(config.get("service")):
            errors.append(f"webhooks[{i}].clientConfig: Required value: exactly one of url or service is required")


def _check_binding(kind, obj, errors):
    ref = obj.get("roleRef") if isinstance(obj.get("roleRef"), dict) else {}
    allowed = ["ClusterRole"] if kind == "ClusterRoleBinding" else ["ClusterRole", "Role"]
    if ref.get("kind") not in allowed:
        errors.append(f'roleRef.kind: Unsupported value: "{ref.get("kind", "")}": supported values: '
                      + ", ".join(f'"{a}"' for a in allowed))
    if not ref.get("name"):
        errors.append("roleRef.name: Required value")
    for i, subject in enumerate(obj.get("subjects") or []):
        if not isinstance(subject, dict):
            continue
        if subject.get("kind") not in ("ServiceAccount", "User", "Group"):
            errors.append(f'subjects[{i}].kind: Unsupported value: "{subject.get("kind", "")}": supported values: '
                          '"ServiceAccount", "User", "Group"')
        if not subject.get("name"):
            errors.append(f"subjects[{i}].name: Required value")
        if subject.get("kind") == "ServiceAccount" and kind == "ClusterRoleBinding" and not subject.get("namespace"):
            errors.append(f"subjects[{i}].namespace: Required value")


def _restart_policy(spec, path, allowed, default, errors):
    if not isinstance(spec, dict):
        return
    policy = spec.get("restartPolicy") or default
    if policy not in allowed:
        errors.append(f'{path}.restartPolicy: Unsupported value: "{policy}": supported values: '
                      + ", ".join(f'"{a}"' for a in allowed))


def check_builtin(resource, obj):
    """Returns the list of field errors (HTTP 422); raises DecodeError for a value of the wrong type."""
    _check_types(resource, obj)
    errors = check_metadata(obj)
    kind = resource.kind
    if resource.group == "" and kind == "Service":
        _check_service(obj.get("spec"), errors)
    if resource.group == "admissionregistration.k8s.io":
        _check_webhooks(obj, errors)
    if resource.group == "rbac.authorization.k8s.io" and kind.endswith("Binding"):
        _check_binding(kind, obj, errors)
    if resource.group == "" and kind == "ConfigMap":
        _string_map(obj.get("data"), "ConfigMap.data", errors)
    if resource.group == "" and kind == "Secret":
        _string_map(obj.get("stringData"), "Secret.stringData", errors)
        data = obj.get("data")
        if data is not None and not isinstance(data, dict):
            raise DecodeError("json: cannot unmarshal into Go struct field Secret.data of type map[string][]uint8")
        for value in (data or {}).values():
            if not isinstance(value, str):
                raise DecodeError(f"json: cannot unmarshal {_GO_TYPES.get(type(value), 'string')} into Go struct "
                                  "field Secret.data of type []uint8")
            bad = _base64_fault(value)
            if bad is not None:
                raise DecodeError(f"illegal base64 data at input byte {bad}")
    spec = obj.get("spec")
    if (resource.group, kind) in _WORKLOADS:
        spec = spec if isinstance(spec, dict) else {}
        template = spec.get("template") if isinstance(spec.get("template"), dict) else {}
        _check_meta(template.get("metadata"), "spec.template.metadata", "ObjectMeta.spec.template.metadata", errors)
        selector = spec.get("selector")
        labels = (template.get("metadata") or {}).get("labels") or {}
        if not isinstance(selector, dict) or not (selector.get("matchLabels") or selector.get("matchExpressions")):
            errors.append("spec.selector: Required value")
        elif not _selector_matches(selector, labels):
            errors.append("spec.template.metadata.labels: Invalid value: " + repr(labels) +
                          ": `selector` does not match template `labels`")
        _check_pod_spec(template.get("spec"), "spec.template.spec", errors)
        _restart_policy(template.get("spec"), "spec.template.spec", ["Always"], "Always", errors)
    elif resource.group == "batch" and kind == "Job":
        template = (spec or {}).get("template") if isinstance(spec, dict) else None
        _check_pod_spec((template or {}).get("spec"), "spec.template.spec", errors)
        # A job's pods default to restarting Always, which a job refuses: it must be said.
        _restart_policy((template or {}).get("spec"), "spec.template.spec", ["OnFailure", "Never"], "Always", errors)
    elif resource.group == "" and kind == "Pod":
        _check_pod_spec(spec, "spec", errors)
    return errors


def check_update(resource, old, new):
    """Field errors of changes the API refuses on an existing object."""
    errors = []
    old_spec, new_spec = old.get("spec") or {}, new.get("spec") or {}
    if (resource.group, resource.kind) in _WORKLOADS and old_spec.get("selector") != new_spec.get("selector"):
        errors.append("spec.selector: Invalid value: " + repr(new_spec.get("selector")) + ": field is immutable")
    if (resource.group, resource.kind) == ("batch", "Job") and old_spec.get("template") != new_spec.get("template"):
        errors.append("spec.template: Invalid value: " + repr(new_spec.get("template")) + ": field is immutable")
    if resource.group == "rbac.authorization.k8s.io" and resource.kind.endswith("Binding") and \
            old.get("roleRef") != new.get("roleRef"):
        errors.append("roleRef: Invalid value: " + repr(new.get("roleRef")) + ": cannot change roleRef")
    return errors


def check_crd(obj):
    """Field errors of a custom resource definition that the API would not accept."""
    spec = obj.get("spec")
    if not isinstance(spec, dict):
        return ["spec: Required value"]
    errors = []
    names = spec.get("names") if isinstance(spec.get("names"), dict) else {}
    for field in ("plural", "kind"):
        if not names.get(field):
            errors.append(f"spec.names.{field}: Required value")
    if not spec.get("group"):
        errors.append("spec.group: Required value")
    if spec.get("scope") not in ("Namespaced", "Cluster"):
        errors.append(f'spec.scope: Unsupported value: "{spec.get("scope", "")}": supported values: "Cluster", "Namespaced"')
    expected = f'{names.get("plural", "")}.{spec.get("group", "")}'
    if obj["metadata"].get("name") != expected:
        errors.append(f'metadata.name: Invalid value: "{obj["metadata"].get("name", "")}": must be spec.names.plural+"."+spec.group')
    versions = spec.get("versions")
    if not isinstance(versions, list) or not versions:
        errors.append("spec.versions: Invalid value: null: must have exactly one version marked as storage version")
        return errors
    if sum(1 for v in versions if isinstance(v, dict) and v.get("storage")) != 1:
        errors.append("spec.versions: Invalid value: must have exactly one version marked as storage version")
    for i, v in enumerate(versions):
        if not isinstance(v, dict):
            continue
        if not v.get("name"):
            errors.append(f"spec.versions[{i}].name: Required value")
        schema = (v.get("schema") or {}).get("openAPIV3Schema")
        if not isinstance(schema, dict):
            errors.append(f"spec.versions[{i}].schema.openAPIV3Schema: Required value: schemas are required")
        elif schema.get("type") != "object":
            errors.append(f'spec.versions[{i}].schema.openAPIV3Schema.type: Required value: must be object at the root')
    return errors
