"""Pretend controllers: what a cluster would do to a stored workload in a moment, done at once
when the server is asked to (workloads report success, pods appear)."""

import datetime
import hashlib
import uuid

WORKLOAD_KINDS = {("apps", "Deployment"), ("apps", "StatefulSet"), ("apps", "DaemonSet"), ("batch", "Job")}


def now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def create_pods(store, res, owner, ready):
    """One pod per replica (at most three), owned by the workload, so deleting it removes them."""
    meta = owner["metadata"]
    spec = owner.get("spec") or {}
    template = spec.get("template") or {}
    count = 1 if res.kind in ("DaemonSet", "Job") else max(0, min(int(spec.get("replicas", 1) or 0), 3))
    digest = hashlib.sha1(meta["uid"].encode()).hexdigest()
    pods_key = ("", "pods")
    for i in range(count):
        name = (f"{meta['name']}-{i}" if res.kind == "StatefulSet" else
                f"{meta['name']}-{digest[:9]}-{digest[9 + 5 * i:14 + 5 * i]}" if res.kind == "Deployment" else
                f"{meta['name']}-{digest[:5]}")
        if store.get(pods_key, meta["namespace"], name) is not None:
            continue
        pod = make_pod(name, meta["namespace"], ready=ready, completed=res.kind == "Job",
                       labels=(template.get("metadata") or {}).get("labels") or {},
                       containers=[c.get("name", "main") for c in (template.get("spec") or {}).get("containers") or []])
        pod["metadata"]["ownerReferences"] = [{"apiVersion": res.api_version, "kind": res.kind, "name": meta["name"],
                                               "uid": meta["uid"], "controller": True, "blockOwnerDeletion": True}]
        pod["metadata"].update(uid=str(uuid.uuid4()), creationTimestamp=now(), generation=1)
        store.put(pods_key, pod, "ADDED")


def make_pod(name, namespace, ready=True, completed=False, reason=None, labels=None, containers=("main",)):
    """A pod as the cluster would report it: running and ready, running and not ready, or finished."""
    if completed:
        phase, status, why = "Succeeded", "False", "PodCompleted"
    elif ready:
        phase, status, why = "Running", "True", None
    else:
        phase, status, why = "Running", "False", reason or "ContainersNotReady"
    stamp = now()
    conditions = []
    for ctype in ("Initialized", "Ready", "ContainersReady", "PodScheduled"):
        cond = {"type": ctype, "status": "True", "lastProbeTime": None, "lastTransitionTime": stamp}
        if ctype in ("Ready", "ContainersReady"):
            cond["status"] = status
            if why:
                cond["reason"] = why
        conditions.append(cond)
    containers = list(containers) or ["main"]
    return {
        "apiVersion": "v1", "kind": "Pod",
        "metadata": {"name": name, "namespace": namespace, "labels": dict(labels or {})},
        "spec": {"containers": [{"name": c, "image": "standin/none"} for c in containers]},
        "status": {"phase": phase, "conditions": conditions,
                   "containerStatuses": [{"name": c, "ready": status == "True", "restartCount": 0,
                                          "image": "standin/none", "started": status == "True"} for c in containers]},
    }


def workload_status(kind, obj, ready):
    spec = obj.get("spec") or {}
    stamp = now()
    gen = obj["metadata"].get("generation", 1)
    if kind == "Job":
        if not ready:
            return {"active": 1, "startTime": stamp}
        return {"succeeded": 1, "startTime": stamp, "completionTime": stamp,
                "conditions": [{"type": "Complete", "status": "True", "lastProbeTime": stamp,
                                "lastTransitionTime": stamp}]}
    replicas = 1 if kind == "DaemonSet" else int(spec.get("replicas", 1) or 0)
    n = replicas if ready else 0
    if kind == "DaemonSet":
        return {"observedGeneration": gen, "desiredNumberScheduled": 1, "currentNumberScheduled": 1,
                "updatedNumberScheduled": 1, "numberReady": n, "numberAvailable": n,
                **({} if ready else {"numberUnavailable": 1})}
    status = {"observedGeneration": gen, "replicas": replicas, "updatedReplicas": replicas,
              "readyReplicas": n, "availableReplicas": n}
    if kind == "Deployment":
        status["conditions"] = [
            {"type": "Available", "status": "True" if ready else "False",
             "reason": "MinimumReplicasAvailable" if ready else "MinimumReplicasUnavailable",
             "lastUpdateTime": stamp, "lastTransitionTime": stamp},
            {"type": "Progressing", "status": "True", "reason": "NewReplicaSetAvailable",
             "lastUpdateTime": stamp, "lastTransitionTime": stamp}]
    else:
        status["currentReplicas"] = replicas
    return status
