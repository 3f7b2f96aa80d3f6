"""Structural-schema checks of custom resources: defaults, type errors, missing required fields and
fields the schema does not declare (refused under strict field validation, otherwise dropped)."""

import copy

_TYPES = {
    "object": lambda v: isinstance(v, dict),
    "array": lambda v: isinstance(v, list),
    "string": lambda v: isinstance(v, str),
    "integer": lambda v: isinstance(v, int) and not isinstance(v, bool),
    "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
    "boolean": lambda v: isinstance(v, bool),
}

_JSON_NAMES = {dict: "object", list: "array", str: "string", bool: "boolean", int: "integer", float: "number"}


def _describe(value):
    return _JSON_NAMES.get(type(value), "null")


class Findings:
    def __init__(self):
        self.unknown = []   # paths of undeclared fields, in document order
        self.invalid = []   # (path, message) of values the schema refuses


def _check(schema, value, path, findings):
    """Returns the value with undeclared fields removed (nulls dropped as the API does)."""
    if not isinstance(schema, dict):
        return value
    if schema.get("x-kubernetes-int-or-string"):
        if not (isinstance(value, str) or _TYPES["integer"](value)):
            findings.invalid.append((path, f'Invalid value: "{_describe(value)}": {path} in body must be of type integer,string: "{_describe(value)}"'))
        return value
    expected = schema.get("type")
    if expected and expected in _TYPES and not _TYPES[expected](value):
        findings.invalid.append((path, f'Invalid value: "{_describe(value)}": {path} in body must be of type {expected}: "{_describe(value)}"'))
        return value
    if "enum" in schema and value not in schema["enum"]:
        allowed = ", ".join(f'"{e}"' if isinstance(e, str) else str(e) for e in schema["enum"])
        findings.invalid.append((path, f'Unsupported value: {value!r}: supported values: {allowed}'))
    if isinstance(value, dict):
        props = schema.get("properties")
        additional = schema.get("additionalProperties")
        preserve = schema.get("x-kubernetes-preserve-unknown-fields", False)
        result = {}
        for key, item in value.items():
            child = f"{path}.{key}" if path else key
            if item is None and not schema.get("nullable"):
                continue
            if props is not None and key in props:
                result[key] = _check(props[key], item, child, findings)
            elif isinstance(additional, dict):
                result[key] = _check(additional, item, child, findings)
            elif additional is True or preserve or (props is None and expected is None):
                result[key] = item
            else:
                findings.unknown.append(child)
        # Defaults apply before validation, so a defaulted field satisfies `required`.
        for key, prop in (props or {}).items():
            if key not in result and isinstance(prop, dict) and "default" in prop:
                result[key] = copy.deepcopy(prop["default"])
        for req in schema.get("required", []):
            if req not in result:
                findings.invalid.append((f"{path}.{req}" if path else req, "Required value"))
        return result
    if isinstance(value, list):
        return [_check(schema.get("items"), item, f"{path}[{i}]", findings) for i, item in enumerate(value)]
    return value


def check_custom_resource(schema, obj):
    """Checks everything but apiVersion, kind and metadata, which the API owns."""
    findings = Findings()
    if not schema:
        return obj, findings
    top = dict(schema)
    props = dict(top.get("properties") or {})
    for own in ("apiVersion", "kind", "metadata"):
        props[own] = {"x-kubernetes-preserve-unknown-fields": True}
    top["properties"] = props
    top.setdefault("type", "object")
    return _check(top, obj, "", findings), findings
