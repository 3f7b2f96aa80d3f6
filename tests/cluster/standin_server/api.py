"""What the API does with objects: create, replace, patch, delete, cascades, custom resource
definitions, namespaces, and the optional pretend controllers that mark workloads ready."""

import base64
import copy
import uuid

from . import controllers
from .controllers import now
from . import patch as patching
from . import schema as schemas
from . import validation


class ApiError(Exception):
    def __init__(self, code, reason, message, details=None):
        super().__init__(message)
        self.code, self.reason, self.message, self.details = code, reason, message, details or {}

    def status(self):
        body = {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure",
                "message": self.message, "code": self.code}
        if self.reason:
            body["reason"] = self.reason
        if self.details:
            body["details"] = self.details
        return body


def _details(res, name):
    d = {"name": name, "kind": res.plural}
    if res.group:
        d["group"] = res.group
    return d


def not_found(res, name):
    return ApiError(404, "NotFound", f'{res.group_resource} "{name}" not found', _details(res, name))


def _invalid(res, name, errors):
    return ApiError(422, "Invalid", f'{res.kind}{"." + res.group if res.group else ""} "{name}" is invalid: '
                    + (errors[0] if len(errors) == 1 else "[" + ", ".join(errors) + "]"),
                    dict(_details(res, name), kind=res.kind,
                         causes=[{"reason": "FieldValueInvalid", "message": e.split(": ", 1)[-1],
                                  "field": e.split(":", 1)[0]} for e in errors]))




class Options:
    def __init__(self, auto_ready=False, auto_pods=False, never_ready=False):
        self.auto_ready = auto_ready     # workloads report themselves available / complete
        self.auto_pods = auto_pods       # workloads get pods whose readiness follows auto_ready
        self.never_ready = never_ready   # workloads never report success, whatever was stored


class Api:
    def __init__(self, catalog, store, options=None):
        self.catalog = catalog
        self.store = store
        self.options = options or Options()

    # ---- reading

    def view(self, res, obj):
        """The object as a client of this version sees it."""
        obj = copy.deepcopy(obj)
        obj["apiVersion"] = res.api_version
        obj["kind"] = res.kind
        if self.options.never_ready and (res.group, res.kind) in controllers.WORKLOAD_KINDS:
            for cond in (obj.get("status") or {}).get("conditions") or []:
                if cond.get("type") in ("Available", "Complete", "Ready"):
                    cond["status"] = "False"
        return obj

    def get(self, res, namespace, name):
        obj = self.store.get(res.store_key, namespace if res.namespaced else "", name)
        if obj is None:
            raise not_found(res, name)
        return self.view(res, obj)

    def list(self, res, namespace, label_pred, field_pred):
        items, rv = self.store.items(res.store_key, namespace if res.namespaced else None)
        items = [self.view(res, o) for o in items
                 if label_pred(o.get("metadata", {}).get("labels")) and field_pred(o)]
        return items, rv

    # ---- checks

    def _namespace_usable(self, res, namespace, name):
        if not res.namespaced:
            return
        ns = self.store.get(("", "namespaces"), "", namespace)
        if ns is None:
            raise ApiError(404, "NotFound", f'namespaces "{namespace}" not found',
                           {"name": namespace, "kind": "namespaces"})
        if (ns.get("status") or {}).get("phase") == "Terminating" or ns["metadata"].get("deletionTimestamp"):
            raise ApiError(403, "Forbidden", f'{res.group_resource} "{name}" is forbidden: unable to create new '
                           f'content in namespace {namespace} because it is being terminated',
                           _details(res, name))

    def _check(self, res, obj, validation_mode, warnings):
        """Returns the object as it will be stored (undeclared fields of custom resources dropped)."""
        name = obj["metadata"].get("name", "")
        errors = []
        err = validation.check_name(res, name)
        if err:
            errors.append(err)
        if res.builtin:
            try:
                errors += validation.check_builtin(res, obj)
            except validation.DecodeError as e:
                raise ApiError(400, "BadRequest", f'{res.kind} in version "{res.version}" cannot be handled as a '
                               f'{res.kind}: {e}') from None
            if res.kind == "CustomResourceDefinition":
                errors += validation.check_crd(obj)
        else:
            try:
                errors += validation.check_metadata(obj)
            except validation.DecodeError as e:
                raise ApiError(400, "BadRequest", f'{res.kind} in version "{res.version}" cannot be handled as a '
                               f'{res.kind}: {e}') from None
            obj, findings = schemas.check_custom_resource(res.schema, obj)
            if findings.unknown:
                if validation_mode == "Strict":
                    raise ApiError(400, "BadRequest", f'{res.kind} in version "{res.version}" cannot be handled as a '
                                   f'{res.kind}: strict decoding error: '
                                   + ", ".join(f'unknown field "{p}"' for p in findings.unknown))
                if validation_mode == "Warn":
                    warnings += [f'unknown field "{p}"' for p in findings.unknown]
            errors += [f"{p}: {m}" for p, m in findings.invalid]
        if errors:
            raise _invalid(res, name, errors)
        return obj

    # ---- writing

    def create(self, res, namespace, body, dry_run=False, validation_mode="Strict", warnings=None):
        warnings = [] if warnings is None else warnings
        obj = self._prepare(res, namespace, body)
        meta = obj["metadata"]
        if not meta.get("name"):
            if meta.get("generateName"):
                meta["name"] = meta["generateName"] + uuid.uuid4().hex[:5]
            else:
                raise ApiError(422, "Invalid", f"{res.kind} \"\" is invalid: metadata.name: Required value: name or "
                               "generateName is required", {"kind": res.kind})
        obj = self._check(res, obj, validation_mode, warnings)
        meta = obj["metadata"]
        self._namespace_usable(res, meta.get("namespace"), meta["name"])
        with self.store.cond:
            if self.store.get(res.store_key, meta.get("namespace", ""), meta["name"]) is not None:
                raise ApiError(409, "AlreadyExists", f'{res.group_resource} "{meta["name"]}" already exists',
                               _details(res, meta["name"]))
            meta.update(uid=str(uuid.uuid4()), creationTimestamp=now(), generation=1)
            for transient in ("resourceVersion", "deletionTimestamp", "managedFields", "selfLink"):
                meta.pop(transient, None)
            if res.status and res.kind not in ("Namespace",):
                obj.pop("status", None)
            apply_defaults(res, obj)
            if dry_run:
                return self.view(res, obj)
            if res.kind == "CustomResourceDefinition" and res.group == "apiextensions.k8s.io":
                self.catalog.register_crd(obj)
            stored = self.store.put(res.store_key, obj, "ADDED")
            stored = self._controllers(res, stored)
            return self.view(res, stored)

    def replace(self, res, namespace, name, body, dry_run=False, validation_mode="Strict", warnings=None,
                subresource=None):
        warnings = [] if warnings is None else warnings
        with self.store.cond:
            old = self.store.get(res.store_key, namespace if res.namespaced else "", name)
            if old is None:
                raise not_found(res, name)
            obj = self._prepare(res, namespace, body)
            if obj["metadata"].get("name", name) != name:
                raise ApiError(400, "BadRequest", "the name of the object "
                               f'({obj["metadata"]["name"]}) does not match the name on the URL ({name})')
            rv = obj["metadata"].get("resourceVersion")
            if rv and rv != old["metadata"]["resourceVersion"]:
                raise ApiError(409, "Conflict", f'Operation cannot be fulfilled on {res.group_resource} "{name}": '
                               "the object has been modified; please apply your changes to the latest version "
                               "and try again", _details(res, name))
            return self._update(res, old, obj, dry_run, validation_mode, warnings, subresource)

    def patch(self, res, namespace, name, patch_type, patch_body, dry_run=False, validation_mode="Strict",
              warnings=None, subresource=None):
        warnings = [] if warnings is None else warnings
        with self.store.cond:
            old = self.store.get(res.store_key, namespace if res.namespaced else "", name)
            if old is None:
                if patch_type == "application/apply-patch+yaml" and subresource is None:
                    return self.create(res, namespace, patch_body, dry_run, validation_mode, warnings), True
                raise not_found(res, name)
            current = self.view(res, old)
            try:
                if patch_type == "application/json-patch+json":
                    new = patching.json_patch(current, patch_body)
                elif patch_type == "application/merge-patch+json":
                    new = patching.merge_patch(current, patch_body)
                elif patch_type == "application/strategic-merge-patch+json" and res.builtin:
                    new = patching.strategic_merge_patch(current, patch_body)
                elif patch_type == "application/apply-patch+yaml":
                    new = (patching.strategic_merge_patch if res.builtin else patching.merge_patch)(current, patch_body)
                else:
                    raise ApiError(415, "UnsupportedMediaType", "the body of the request was in an unknown format - "
                                   "accepted media types include: application/json-patch+json, "
                                   "application/merge-patch+json, application/apply-patch+yaml")
            except patching.PatchError as e:
                # Without a reason kubectl shows the message itself, as it does for the real API.
                raise ApiError(422, "", str(e)) from None
            if not isinstance(new, dict):
                raise ApiError(422, "Invalid", "the patch does not leave an object", _details(res, name))
            new_meta = new.setdefault("metadata", {})
            if new_meta.get("resourceVersion") not in (None, old["metadata"]["resourceVersion"]):
                raise ApiError(409, "Conflict", f'Operation cannot be fulfilled on {res.group_resource} "{name}": '
                               "the object has been modified; please apply your changes to the latest version "
                               "and try again", _details(res, name))
            new_meta.update(name=name)
            return self._update(res, old, self._prepare(res, namespace, new), dry_run, validation_mode, warnings,
                                subresource), False

    def _update(self, res, old, obj, dry_run, validation_mode, warnings, subresource):
        if subresource == "status":
            merged = copy.deepcopy(old)
            merged["status"] = obj.get("status")
            obj = merged
        else:
            obj = self._check(res, obj, validation_mode, warnings)
            errors = validation.check_update(res, old, obj) if res.builtin else []
            if errors:
                raise _invalid(res, obj["metadata"].get("name", ""), errors)
            if res.status:
                obj.pop("status", None)
                if "status" in old:
                    obj["status"] = old["status"]
        meta, old_meta = obj["metadata"], old["metadata"]
        for kept in ("uid", "creationTimestamp", "deletionTimestamp", "namespace"):
            if kept in old_meta:
                meta[kept] = old_meta[kept]
            else:
                meta.pop(kept, None)
        meta["generation"] = old_meta.get("generation", 1) + (1 if obj.get("spec") != old.get("spec") else 0)
        apply_defaults(res, obj)
        if obj == {**old, "apiVersion": obj.get("apiVersion"), "kind": obj.get("kind")} or dry_run:
            return self.view(res, obj)
        if meta.get("deletionTimestamp") and not meta.get("finalizers"):
            self._remove(res, old)
            return self.view(res, obj)
        if res.kind == "CustomResourceDefinition" and res.group == "apiextensions.k8s.io":
            self.catalog.register_crd(obj)
        stored = self.store.put(res.store_key, obj, "MODIFIED")
        if subresource is None:
            stored = self._controllers(res, stored)
        return self.view(res, stored)

    def delete(self, res, namespace, name, dry_run=False, propagation=None):
        with self.store.cond:
            old = self.store.get(res.store_key, namespace if res.namespaced else "", name)
            if old is None:
                raise not_found(res, name)
            if dry_run:
                return self.view(res, old)
            if old["metadata"].get("finalizers"):
                if not old["metadata"].get("deletionTimestamp"):
                    old["metadata"]["deletionTimestamp"] = now()
                    old = self.store.put(res.store_key, old, "MODIFIED")
                return self.view(res, old)
            if res.kind == "Namespace" and res.group == "" and (old.get("status") or {}).get("phase") == "Terminating":
                return self.view(res, old)
            gone = self._remove(res, old, propagation)
            return self.view(res, gone)

    def _remove(self, res, obj, propagation=None):
        meta = obj["metadata"]
        gone = self.store.remove(res.store_key, meta.get("namespace", ""), meta["name"])
        if res.kind == "Namespace" and res.group == "":
            for key in self.store.keys():
                for item in self.store.items(key, meta["name"])[0]:
                    self.store.remove(key, meta["name"], item["metadata"]["name"])
        if res.kind == "CustomResourceDefinition" and res.group == "apiextensions.k8s.io":
            self.catalog.unregister_crd(meta["name"])
            group = (obj.get("spec") or {}).get("group")
            plural = ((obj.get("spec") or {}).get("names") or {}).get("plural")
            for item in self.store.items((group, plural))[0]:
                self.store.remove((group, plural), item["metadata"].get("namespace", ""), item["metadata"]["name"])
        if propagation != "Orphan":
            self._collect_dependents(meta.get("uid"))
        return gone

    def _collect_dependents(self, uid):
        if not uid:
            return
        for key in self.store.keys():
            for item in self.store.items(key)[0]:
                owners = item["metadata"].get("ownerReferences") or []
                if any(o.get("uid") == uid for o in owners):
                    res = next((r for r in self.catalog.resources() if r.store_key == key), None)
                    if res is not None:
                        self._remove(res, item)
                    else:
                        self.store.remove(key, item["metadata"].get("namespace", ""), item["metadata"]["name"])

    # ---- helpers

    def _prepare(self, res, namespace, body):
        if not isinstance(body, dict):
            raise ApiError(400, "BadRequest", "the request body is not a JSON object")
        obj = copy.deepcopy(body)
        api_version, kind = obj.get("apiVersion"), obj.get("kind")
        if (api_version and api_version != res.api_version) or (kind and kind != res.kind):
            raise ApiError(400, "BadRequest", f"the API version in the data ({api_version}) does not match the "
                           f"expected API version ({res.api_version})" if api_version != res.api_version else
                           f"the kind in the data ({kind}) does not match the expected kind ({res.kind})")
        obj["apiVersion"], obj["kind"] = res.api_version, res.kind
        meta = obj.get("metadata")
        if meta is None:
            meta = obj["metadata"] = {}
        if not isinstance(meta, dict):
            raise ApiError(400, "BadRequest", f'{res.kind} in version "{res.version}" cannot be handled as a '
                           f'{res.kind}: json: cannot unmarshal into Go struct field .metadata of type v1.ObjectMeta')
        if res.namespaced:
            if meta.get("namespace") and namespace and meta["namespace"] != namespace:
                raise ApiError(400, "BadRequest", "the namespace of the provided object does not match the "
                               "namespace sent on the request")
            meta["namespace"] = meta.get("namespace") or namespace or "default"
        else:
            meta.pop("namespace", None)
        return obj

    def _controllers(self, res, stored):
        """The pretend controllers: status for workloads, pods for them when asked."""
        if (res.group, res.kind) not in controllers.WORKLOAD_KINDS:
            return stored
        opts = self.options
        ready = opts.auto_ready and not opts.never_ready
        if opts.auto_ready or opts.auto_pods:
            status = controllers.workload_status(res.kind, stored, ready)
            if status != stored.get("status"):
                stored["status"] = status
                stored = self.store.put(res.store_key, stored, "MODIFIED")
        if opts.auto_pods:
            controllers.create_pods(self.store, res, stored, ready)
        return stored


def apply_defaults(res, obj):
    """The few defaults the API fills that later reads rely on."""
    if res.group == "" and res.kind == "Namespace":
        obj.setdefault("spec", {}).setdefault("finalizers", ["kubernetes"])
        obj.setdefault("status", {}).setdefault("phase", "Active")
    elif res.group == "" and res.kind == "Secret":
        string_data = obj.pop("stringData", None) or {}
        data = obj.setdefault("data", {}) if string_data else obj.get("data")
        for key, value in string_data.items():
            data[key] = base64.b64encode(value.encode()).decode()
        obj.setdefault("type", "Opaque")
    elif res.group == "apiextensions.k8s.io" and res.kind == "CustomResourceDefinition":
        names = (obj.get("spec") or {}).get("names") or {}
        accepted = dict(names)
        accepted.setdefault("singular", str(names.get("kind", "")).lower())
        accepted.setdefault("listKind", f'{names.get("kind", "")}List')
        stamp = now()
        obj["status"] = {"acceptedNames": accepted,
                         "storedVersions": [v["name"] for v in obj["spec"].get("versions", []) if v.get("storage")],
                         "conditions": [{"type": t, "status": "True", "reason": r, "lastTransitionTime": stamp,
                                         "message": m} for t, r, m in
                                        (("NamesAccepted", "NoConflicts", "no conflicts found"),
                                         ("Established", "InitialNamesAccepted", "the initial names have been accepted"))]}
