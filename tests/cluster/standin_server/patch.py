"""The three patch formats kubectl sends: JSON merge, JSON Patch and (approximated) strategic merge."""

import copy


class PatchError(ValueError):
    pass


def merge_patch(target, patch):
    """JSON merge patch: objects merge key by key, null deletes, everything else replaces."""
    if not isinstance(patch, dict):
        return copy.deepcopy(patch)
    result = copy.deepcopy(target) if isinstance(target, dict) else {}
    for key, value in patch.items():
        if value is None:
            result.pop(key, None)
        else:
            result[key] = merge_patch(result.get(key), value)
    return result


def _pointer(path):
    if path == "":
        return []
    if not path.startswith("/"):
        raise PatchError(f"invalid JSON pointer {path!r}")
    return [p.replace("~1", "/").replace("~0", "~") for p in path[1:].split("/")]


def _container(doc, steps, path):
    node = doc
    for step in steps:
        if isinstance(node, dict) and step in node:
            node = node[step]
        elif isinstance(node, list) and step.isdigit() and int(step) < len(node):
            node = node[int(step)]
        else:
            raise PatchError(f'jsonpatch operation does not apply: doc is missing path: "{path}": missing value')
    return node


def _index(node, key, path, allow_end):
    if key == "-" and allow_end:
        return len(node)
    if not key.isdigit():
        raise PatchError(f"invalid array index {key!r} in {path!r}")
    i = int(key)
    if i > len(node) or (i == len(node) and not allow_end):
        raise PatchError(f"array index out of bounds in {path!r}")
    return i


def _get(doc, path):
    steps = _pointer(path)
    return _container(doc, steps, path) if steps else doc


def _remove(doc, path):
    steps = _pointer(path)
    if not steps:
        raise PatchError("cannot remove the whole document")
    parent = _container(doc, steps[:-1], path)
    key = steps[-1]
    if isinstance(parent, dict):
        if key not in parent:
            raise PatchError(f'jsonpatch remove operation does not apply: doc is missing path: "{path}": missing value')
        return parent.pop(key)
    if isinstance(parent, list):
        return parent.pop(_index(parent, key, path, False))
    raise PatchError(f'jsonpatch remove operation does not apply: doc is missing path: "{path}": missing value')


def _add(doc, path, value):
    steps = _pointer(path)
    if not steps:
        return value
    parent = _container(doc, steps[:-1], path)
    key = steps[-1]
    if isinstance(parent, dict):
        parent[key] = value
    elif isinstance(parent, list):
        parent.insert(_index(parent, key, path, True), value)
    else:
        raise PatchError(f'jsonpatch add operation does not apply: doc is missing path: "{path}": missing value')
    return doc


def json_patch(target, operations):
    """RFC 6902."""
    if not isinstance(operations, list):
        raise PatchError("json patch must be an array of operations")
    doc = copy.deepcopy(target)
    for op in operations:
        if not isinstance(op, dict) or "op" not in op or "path" not in op:
            raise PatchError(f"invalid json patch operation: {op!r}")
        kind, path = op["op"], op["path"]
        if kind == "add":
            doc = _add(doc, path, copy.deepcopy(op.get("value")))
        elif kind == "remove":
            _remove(doc, path)
        elif kind == "replace":
            if _pointer(path):
                _remove(doc, path)
            doc = _add(doc, path, copy.deepcopy(op.get("value")))
        elif kind == "move":
            value = _remove(doc, op["from"])
            doc = _add(doc, path, value)
        elif kind == "copy":
            doc = _add(doc, path, copy.deepcopy(_get(doc, op["from"])))
        elif kind == "test":
            if _get(doc, path) != op.get("value"):
                raise PatchError(f'testing value "{path}" failed: test failed')
        else:
            raise PatchError(f"unexpected kind of operation {kind!r}")
    return doc


# Lists that built-in kinds merge element by element, with the key that identifies an element.
# Every other list is replaced whole, as the API's own types do for lists without a merge key.
_MERGE_KEYS = {
    "containers": "name", "initContainers": "name", "ephemeralContainers": "name",
    "env": "name", "volumes": "name", "volumeMounts": "mountPath", "volumeDevices": "devicePath",
    "imagePullSecrets": "name", "conditions": "type", "hostAliases": "ip",
    "topologySpreadConstraints": "topologyKey", "ownerReferences": "uid", "webhooks": "name",
    "secrets": "name", "resourceClaims": "name", "readinessGates": "conditionType",
}
_PRIMITIVE_SETS = {"finalizers"}


def _merge_key(field, items):
    if field == "ports":
        sample = next((i for i in items if isinstance(i, dict)), {})
        return "containerPort" if "containerPort" in sample else "port"
    return _MERGE_KEYS.get(field)


def _merge_list(field, original, patch):
    original = copy.deepcopy(original) if isinstance(original, list) else []
    if any(isinstance(i, dict) and i.get("$patch") == "replace" for i in patch):
        return [i for i in patch if not (isinstance(i, dict) and "$patch" in i)]
    if field in _PRIMITIVE_SETS:
        return original + [v for v in patch if v not in original]
    key = _merge_key(field, original + patch)
    if key is None or not all(isinstance(i, dict) for i in original + patch):
        return copy.deepcopy(patch)
    result = original
    for item in patch:
        match = next((i for i, o in enumerate(result) if o.get(key) == item.get(key)), None)
        if item.get("$patch") == "delete":
            if match is not None:
                result.pop(match)
        elif match is None:
            result.append(strategic_merge_patch({}, item))
        else:
            result[match] = strategic_merge_patch(result[match], item)
    return result


def _order(items, order, key):
    if key is None or not isinstance(items, list):
        return items
    ranks = {}
    for i, o in enumerate(order):
        ranks[o.get(key) if isinstance(o, dict) else o] = i
    def rank(item):
        k = item.get(key) if isinstance(item, dict) else item
        return ranks.get(k, len(ranks))
    return sorted(items, key=rank)


def strategic_merge_patch(target, patch):
    """An approximation of strategic merge for built-in kinds: the directives kubectl emits are
    honoured, and the lists that the API merges by key are merged by that key."""
    if not isinstance(patch, dict):
        return copy.deepcopy(patch)
    if patch.get("$patch") == "replace":
        return {k: copy.deepcopy(v) for k, v in patch.items() if k != "$patch"}
    if patch.get("$patch") == "delete":
        return None
    result = copy.deepcopy(target) if isinstance(target, dict) else {}
    orders = {}
    for key, value in patch.items():
        if key.startswith("$setElementOrder/"):
            orders[key.split("/", 1)[1]] = value
        elif key.startswith("$deleteFromPrimitiveList/"):
            field = key.split("/", 1)[1]
            if isinstance(result.get(field), list):
                result[field] = [v for v in result[field] if v not in value]
        elif key in ("$retainKeys", "$patch"):
            continue
        elif value is None:
            result.pop(key, None)
        elif isinstance(value, dict):
            merged = strategic_merge_patch(result.get(key), value)
            if merged is None:
                result.pop(key, None)
            else:
                result[key] = merged
        elif isinstance(value, list):
            result[key] = _merge_list(key, result.get(key), value)
        else:
            result[key] = copy.deepcopy(value)
    for field, order in orders.items():
        if field in result and isinstance(order, list):
            result[field] = _order(result[field], order, _merge_key(field, order))
    if isinstance(patch.get("$retainKeys"), list):
        keep = set(patch["$retainKeys"])
        result = {k: v for k, v in result.items() if k in keep}
    return result
