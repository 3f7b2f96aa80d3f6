"""Discovery documents (legacy and aggregated) and the OpenAPI v3 documents kubectl reads to learn
that the server validates fields itself."""

import hashlib
import json

from .catalog import ALL_VERBS

AGGREGATED_TYPE = "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList"
SERVER_VERSION = {"major": "1", "minor": "32", "gitVersion": "v1.32.0-standin", "gitCommit": "standin",
                  "gitTreeState": "clean", "buildDate": "2025-01-01T00:00:00Z", "goVersion": "go1.23.4",
                  "compiler": "gc", "platform": "linux/amd64"}


def _verbs(res):
    return list(ALL_VERBS)


def api_versions(address):
    return {"kind": "APIVersions", "versions": ["v1"],
            "serverAddressByClientCIDRs": [{"clientCIDR": "0.0.0.0/0", "serverAddress": address}]}


def api_group_list(catalog):
    groups = []
    for group, versions in catalog.group_versions():
        if not group:
            continue
        entries = [{"groupVersion": f"{group}/{v}", "version": v} for v in versions]
        groups.append({"name": group, "versions": entries, "preferredVersion": entries[0]})
    return {"kind": "APIGroupList", "apiVersion": "v1", "groups": groups}


def api_group(catalog, group):
    for name, versions in catalog.group_versions():
        if name == group and group:
            entries = [{"groupVersion": f"{group}/{v}", "version": v} for v in versions]
            return {"kind": "APIGroup", "apiVersion": "v1", "name": group, "versions": entries,
                    "preferredVersion": entries[0]}
    return None


def resource_list(catalog, group, version):
    found = [r for r in catalog.resources() if r.group == group and r.version == version]
    if not found:
        return None
    resources = []
    for r in found:
        entry = {"name": r.plural, "singularName": r.singular, "namespaced": r.namespaced, "kind": r.kind,
                 "verbs": _verbs(r)}
        if r.short_names:
            entry["shortNames"] = r.short_names
        if r.categories:
            entry["categories"] = r.categories
        resources.append(entry)
        if r.status:
            resources.append({"name": f"{r.plural}/status", "singularName": "", "namespaced": r.namespaced,
                              "kind": r.kind, "verbs": ["get", "patch", "update"]})
    return {"kind": "APIResourceList", "apiVersion": "v1",
            "groupVersion": f"{group}/{version}" if group else version, "resources": resources}


def _aggregated_group(catalog, group, versions):
    out = []
    for v in versions:
        resources = []
        for r in catalog.resources():
            if r.group != group or r.version != v:
                continue
            entry = {"resource": r.plural,
                     "responseKind": {"group": r.group, "version": r.version, "kind": r.kind},
                     "scope": "Namespaced" if r.namespaced else "Cluster",
                     "singularResource": r.singular, "verbs": _verbs(r)}
            if r.short_names:
                entry["shortNames"] = r.short_names
            if r.categories:
                entry["categories"] = r.categories
            if r.status:
                entry["subresources"] = [{"subresource": "status",
                                          "responseKind": {"group": r.group, "version": r.version, "kind": r.kind},
                                          "verbs": ["get", "patch", "update"]}]
            resources.append(entry)
        out.append({"version": v, "resources": resources, "freshness": "Current"})
    meta = {"name": group, "creationTimestamp": None} if group else {"creationTimestamp": None}
    return {"metadata": meta, "versions": out}


def aggregated(catalog, legacy):
    """The one-request discovery document of /api (legacy) or /apis."""
    items = [_aggregated_group(catalog, g, vs) for g, vs in catalog.group_versions() if (g == "") == legacy]
    return {"kind": "APIGroupDiscoveryList", "apiVersion": "apidiscovery.k8s.io/v2", "metadata": {}, "items": items}


def _gv_path(group, version):
    return f"api/{version}" if not group else f"apis/{group}/{version}"


_PATCH_PARAMETERS = [
    {"name": "dryRun", "in": "query", "schema": {"type": "string", "uniqueItems": True}},
    {"name": "fieldManager", "in": "query", "schema": {"type": "string", "uniqueItems": True}},
    {"name": "fieldValidation", "in": "query", "schema": {"type": "string", "uniqueItems": True}},
    {"name": "force", "in": "query", "schema": {"type": "boolean", "uniqueItems": True}},
]


def openapi_group_version(catalog, group, version):
    """Paths of one group version; each PATCH operation names its kind and the fieldValidation
    parameter, which is what tells kubectl to leave validation to the server."""
    found = [r for r in catalog.resources() if r.group == group and r.version == version]
    if not found:
        return None
    paths = {}
    for r in found:
        root = "/" + _gv_path(group, version)
        item = f"{root}/namespaces/{{namespace}}/{r.plural}/{{name}}" if r.namespaced else f"{root}/{r.plural}/{{name}}"
        gvk = {"group": r.group, "version": r.version, "kind": r.kind}
        op_name = "".join(p.capitalize() for p in (r.group.split(".")[0] or "core", r.version, r.kind))
        paths[item] = {
            "get": {"operationId": f"read{op_name}", "x-kubernetes-action": "get",
                    "x-kubernetes-group-version-kind": gvk, "responses": {"200": {"description": "OK"}}},
            "patch": {"operationId": f"patch{op_name}", "x-kubernetes-action": "patch",
                      "x-kubernetes-group-version-kind": gvk, "parameters": _PATCH_PARAMETERS,
                      "responses": {"200": {"description": "OK"}}},
        }
    return {"openapi": "3.0.0", "info": {"title": "Kubernetes", "version": SERVER_VERSION["gitVersion"]},
            "paths": paths, "components": {"schemas": {}}}


def openapi_root(catalog):
    paths = {}
    for group, versions in catalog.group_versions():
        for v in versions:
            doc = openapi_group_version(catalog, group, v)
            digest = hashlib.sha256(json.dumps(doc, sort_keys=True).encode()).hexdigest()[:32].upper()
            path = _gv_path(group, v)
            paths[path] = {"serverRelativeURL": f"/openapi/v3/{path}?hash={digest}"}
    return {"paths": paths}
