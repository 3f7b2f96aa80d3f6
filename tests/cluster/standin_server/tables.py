"""Server-side tables: what `kubectl get` without -o shows."""

import datetime


def _age(stamp):
    try:
        then = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    except (TypeError, ValueError):
        return "<unknown>"
    secs = int((datetime.datetime.now(datetime.timezone.utc) - then).total_seconds())
    if secs < 120:
        return f"{max(secs, 0)}s"
    if secs < 3 * 3600:
        return f"{secs // 60}m"
    if secs < 48 * 3600:
        return f"{secs // 3600}h"
    return f"{secs // 86400}d"


def _pod_cells(obj):
    statuses = (obj.get("status") or {}).get("containerStatuses") or []
    ready = sum(1 for s in statuses if s.get("ready"))
    total = len(statuses) or len((obj.get("spec") or {}).get("containers") or [])
    restarts = sum(int(s.get("restartCount", 0)) for s in statuses)
    return [f"{ready}/{total}", (obj.get("status") or {}).get("phase", "Pending"), restarts]


def _deployment_cells(obj):
    spec, status = obj.get("spec") or {}, obj.get("status") or {}
    return [f'{status.get("readyReplicas", 0)}/{spec.get("replicas", 1)}', status.get("updatedReplicas", 0),
            status.get("availableReplicas", 0)]


_COLUMNS = {
    ("", "Pod"): (["Ready", "Status", "Restarts"], _pod_cells),
    ("", "Namespace"): (["Status"], lambda o: [(o.get("status") or {}).get("phase", "")]),
    ("apps", "Deployment"): (["Ready", "Up-to-date", "Available"], _deployment_cells),
}


def table(res, items, rv, include_object):
    extra, cells = _COLUMNS.get((res.group, res.kind), ([], lambda o: []))
    columns = [{"name": "Name", "type": "string", "format": "name", "description": "Name", "priority": 0}]
    columns += [{"name": c, "type": "string", "format": "", "description": c, "priority": 0} for c in extra]
    columns.append({"name": "Age", "type": "string", "format": "", "description": "Age", "priority": 0})
    rows = []
    for obj in items:
        meta = obj.get("metadata") or {}
        if include_object == "Object":
            row_obj = obj
        elif include_object == "None":
            row_obj = None
        else:
            row_obj = {"kind": "PartialObjectMetadata", "apiVersion": "meta.k8s.io/v1", "metadata": meta}
        rows.append({"cells": [meta.get("name", "")] + cells(obj) + [_age(meta.get("creationTimestamp"))],
                     "object": row_obj})
    return {"kind": "Table", "apiVersion": "meta.k8s.io/v1", "metadata": {"resourceVersion": str(rv)},
            "columnDefinitions": columns, "rows": rows}
