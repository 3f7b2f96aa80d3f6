"""The HTTP side: routing of Kubernetes API paths, JSON bodies, watch streams, the request log,
the fault switch and the /standin/ control paths that test fixtures use."""

import http.server
import json
import re
import select
import socket
import threading
import time
import traceback
import urllib.parse

from . import discovery, seeding, tables
from .api import ApiError
from .selectors import SelectorError, parse_fields, parse_labels


_FAULT_REASONS = {400: "BadRequest", 401: "Unauthorized", 403: "Forbidden", 404: "NotFound", 409: "Conflict",
                  422: "Invalid", 500: "InternalError", 503: "ServiceUnavailable", 504: "Timeout"}


class Faults:
    """Requests whose "METHOD /path?query" matches `pattern` fail with `status`; when `times` is
    positive, only that many of them (a failure that goes away, as for a retried step)."""

    def __init__(self, pattern=None, status=500, times=0):
        self.lock = threading.Lock()
        self.set(pattern, status, times)

    def set(self, pattern, status=500, times=0):
        with self.lock:
            self.pattern = re.compile(pattern) if pattern else None
            self.status = int(status)
            self.left = int(times) if times else None

    def match(self, line):
        with self.lock:
            if self.pattern is None or not self.pattern.search(line):
                return None
            if self.left is not None:
                if self.left <= 0:
                    return None
                self.left -= 1
            return self.status


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # kubectl opens several connections at once during discovery; a short listen queue would
    # drop some and make the client retry a second later.
    request_queue_size = 128

    def __init__(self, address, api, faults, request_log=None, watch_timeout=1800, aggregated_discovery=True,
                 latency_ms=0):
        self.api = api
        # Each API request is answered this much later, so that a loopback run costs what a
        # cluster across a network does.
        self.latency = latency_ms / 1000.0
        self.aggregated_discovery = aggregated_discovery
        self.faults = faults
        self.request_log_path = request_log
        self.requests = []
        self.log_lock = threading.Lock()
        self.watch_timeout = watch_timeout
        super().__init__(address, Handler)

    def get_request(self):
        sock, addr = super().get_request()
        # Without this each small response waits for the peer's delayed acknowledgement (~40 ms).
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock, addr

    def record(self, line):
        with self.log_lock:
            self.requests.append(line)
            if self.request_log_path:
                with open(self.request_log_path, "a", encoding="utf-8") as f:
                    f.write(line + "\n")

    @property
    def address(self):
        return f"127.0.0.1:{self.server_address[1]}"


def _route(parts):
    """Splits an API path into (group, version, namespace, plural, name, subresource) or None."""
    if parts[:2] == ["api", "v1"]:
        group, version, rest = "", "v1", parts[2:]
    elif len(parts) >= 3 and parts[0] == "apis":
        group, version, rest = parts[1], parts[2], parts[3:]
    else:
        return None
    if not rest:
        return None
    if rest[0] == "namespaces" and len(rest) >= 3 and not (len(rest) == 3 and rest[2] in ("status", "finalize")):
        if len(rest) > 5:
            return None
        return (group, version, rest[1], rest[2], rest[3] if len(rest) > 3 else None, rest[4] if len(rest) > 4 else None)
    if len(rest) > 3:
        return None
    return (group, version, None, rest[0], rest[1] if len(rest) > 1 else None, rest[2] if len(rest) > 2 else None)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self._dispatch("GET")

    def do_POST(self):
        self._dispatch("POST")

    def do_PUT(self):
        self._dispatch("PUT")

    def do_PATCH(self):
        self._dispatch("PATCH")

    def do_DELETE(self):
        self._dispatch("DELETE")

    # ---- plumbing

    def _send(self, code, body, content_type="application/json", warnings=()):
        data = json.dumps(body).encode() if not isinstance(body, bytes) else body
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-cache, private")
        for w in warnings:
            self.send_header("Warning", '299 - "' + w.replace("\\", "\\\\").replace('"', '\\"') + '"')
        self.end_headers()
        self.wfile.write(data)
        self.status_code = code

    def _error(self, err):
        self._send(err.code, err.status())

    def _body(self):
        raw = self.raw_body
        if not raw:
            return None
        try:
            return json.loads(raw)
        except ValueError:
            ctype = self.headers.get("Content-Type") or ""
            if "json" not in ctype and "yaml" not in ctype:
                raise ApiError(415, "UnsupportedMediaType", f'the body of the request was in an unknown format - '
                               f'accepted media types include: application/json, application/yaml') from None
            raise ApiError(400, "BadRequest", "the request body is not valid JSON") from None

    def _dispatch(self, method):
        self.status_code = 0
        # The body is read before anything can fail, so that an early answer never leaves it in
        # the connection to be taken for the next request.
        length = int(self.headers.get("Content-Length") or 0)
        self.raw_body = self.rfile.read(length) if length else b""
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        params = {k: v[-1] for k, v in query.items()}
        line = f"{method} {url.path}{'?' + url.query if url.query else ''}"
        if self.server.latency and not url.path.startswith("/standin/"):
            time.sleep(self.server.latency)
        try:
            try:
                fault = None if url.path.startswith("/standin/") else self.server.faults.match(line)
                if fault:
                    raise ApiError(fault, _FAULT_REASONS.get(fault, "InternalError"), 'an error on the server '
                                   '("standin fault") has prevented the request from succeeding',
                                   {"causes": [{"message": "standin fault"}]})
                self._serve(method, url.path, params)
            except ApiError as e:
                self._error(e)
            except SelectorError as e:
                self._error(ApiError(400, "BadRequest", str(e)))
            except (BrokenPipeError, ConnectionResetError):
                raise
            except Exception as e:  # a fault of this server: answer, and leave the trace for its log
                traceback.print_exc()
                self._error(ApiError(500, "InternalError", f"standin: {type(e).__name__}: {e}"))
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        finally:
            self.server.record(f"{line} {self.status_code}")

    def _serve(self, method, path, params):
        parts = [urllib.parse.unquote(p) for p in path.strip("/").split("/") if p]
        api = self.server.api
        accept = self.headers.get("Accept", "")
        if parts and parts[0] == "standin":
            return self._control(method, parts[1:])
        if method == "GET":
            if parts == ["version"]:
                return self._send(200, discovery.SERVER_VERSION)
            if parts in (["healthz"], ["readyz"], ["livez"]):
                return self._send(200, b"ok", "text/plain")
            if parts in (["api"], ["apis"]):
                legacy = parts == ["api"]
                wants_aggregated = "apidiscovery.k8s.io" in accept and "v=v2;" in accept.replace(",", ";") + ";"
                if wants_aggregated and self.server.aggregated_discovery:
                    return self._send(200, discovery.aggregated(api.catalog, legacy), discovery.AGGREGATED_TYPE)
                if legacy:
                    return self._send(200, discovery.api_versions(self.server.address))
                return self._send(200, discovery.api_group_list(api.catalog))
            if parts == ["api", "v1"]:
                return self._send(200, discovery.resource_list(api.catalog, "", "v1"))
            if len(parts) == 2 and parts[0] == "apis":
                doc = discovery.api_group(api.catalog, parts[1])
                if doc:
                    return self._send(200, doc)
            if len(parts) == 3 and parts[0] == "apis":
                doc = discovery.resource_list(api.catalog, parts[1], parts[2])
                if doc:
                    return self._send(200, doc)
            if parts == ["openapi", "v2"]:
                # An empty document (swagger "2.0" and no definitions) in kubectl's protobuf form:
                # kubectl then skips client-side validation of kinds it cannot look up, as it does
                # against a real server, instead of failing on a missing document.
                return self._send(200, b"\x0a\x032.0", "application/com.github.proto-openapi.spec.v2.v1.0+protobuf")
            if parts[:2] == ["openapi", "v3"]:
                if len(parts) == 2:
                    return self._send(200, discovery.openapi_root(api.catalog))
                rest = parts[2:]
                gv = ("", rest[1]) if rest[0] == "api" and len(rest) == 2 else \
                     (rest[1], rest[2]) if rest[0] == "apis" and len(rest) == 3 else None
                doc = discovery.openapi_group_version(api.catalog, *gv) if gv else None
                if doc:
                    return self._send(200, doc)
        route = _route(parts)
        if route is None:
            raise ApiError(404, "NotFound", "the server could not find the requested resource",
                           {"causes": [{"reason": "UnexpectedServerResponse", "message": "404 page not found"}]})
        group, version, namespace, plural, name, sub = route
        res = api.catalog.find(group, version, plural)
        if res is None or (sub is not None and sub != "status") or (namespace and not res.namespaced):
            raise ApiError(404, "NotFound", "the server could not find the requested resource")
        self._resource(method, res, namespace, name, sub, params, accept)

    def _resource(self, method, res, namespace, name, sub, params, accept):
        api = self.server.api
        dry_run = params.get("dryRun") == "All"
        mode = params.get("fieldValidation") or "Warn"
        warnings = []
        if method == "GET" and name:
            obj = api.get(res, namespace, name)
            if "as=Table" in accept:
                return self._send(200, tables.table(res, [obj], obj["metadata"].get("resourceVersion", ""),
                                                    params.get("includeObject")))
            return self._send(200, obj)
        if method == "GET":
            labels = parse_labels(params.get("labelSelector"))
            fields = parse_fields(params.get("fieldSelector"))
            if params.get("watch") in ("true", "1"):
                return self._watch(res, namespace, labels, fields, params)
            items, rv = api.list(res, namespace, labels, fields)
            if "as=Table" in accept:
                return self._send(200, tables.table(res, items, rv, params.get("includeObject")))
            return self._send(200, {"kind": f"{res.kind}List", "apiVersion": res.api_version,
                                    "metadata": {"resourceVersion": str(rv)}, "items": items})
        if method == "POST" and not name:
            obj = api.create(res, namespace, self._body(), dry_run, mode, warnings)
            return self._send(201, obj, warnings=warnings)
        if method == "PUT" and name:
            obj = api.replace(res, namespace, name, self._body(), dry_run, mode, warnings, sub)
            return self._send(200, obj, warnings=warnings)
        if method == "PATCH" and name:
            ctype = (self.headers.get("Content-Type") or "").split(";")[0].strip()
            obj, created = api.patch(res, namespace, name, ctype, self._body(), dry_run, mode, warnings, sub)
            return self._send(201 if created else 200, obj, warnings=warnings)
        if method == "DELETE":
            options = self._body() or {}
            dry_run = dry_run or "All" in (options.get("dryRun") or [])
            propagation = params.get("propagationPolicy") or options.get("propagationPolicy")
            if name:
                return self._send(200, api.delete(res, namespace, name, dry_run, propagation))
            items, rv = api.list(res, namespace, parse_labels(params.get("labelSelector")),
                                 parse_fields(params.get("fieldSelector")))
            for item in items:
                api.delete(res, item["metadata"].get("namespace"), item["metadata"]["name"], dry_run, propagation)
            return self._send(200, {"kind": f"{res.kind}List", "apiVersion": res.api_version,
                                    "metadata": {"resourceVersion": str(rv)}, "items": items})
        raise ApiError(405, "MethodNotAllowed", "the server does not allow this method on the requested resource")

    # ---- watch

    def _watch(self, res, namespace, labels, fields, params):
        api = self.server.api
        store = api.store
        timeout = min(float(params.get("timeoutSeconds") or self.server.watch_timeout), self.server.watch_timeout)
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Cache-Control", "no-cache, private")
        self.end_headers()
        self.status_code = 200

        def matches(obj):
            meta = obj.get("metadata") or {}
            if res.namespaced and namespace and meta.get("namespace") != namespace:
                return False
            return labels(meta.get("labels")) and fields(obj)

        def emit(kind, obj):
            data = json.dumps({"type": kind, "object": obj}).encode() + b"\n"
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()

        rv_text = params.get("resourceVersion") or ""
        with store.cond:
            if rv_text in ("", "0") or params.get("sendInitialEvents") == "true":
                items, since = api.list(res, namespace, labels, fields)
                initial = items
            else:
                since, initial = int(rv_text), []
        for obj in initial:
            emit("ADDED", obj)
        if params.get("sendInitialEvents") == "true":
            emit("BOOKMARK", {"kind": res.kind, "apiVersion": res.api_version,
                              "metadata": {"resourceVersion": str(since),
                                           "annotations": {"k8s.io/initial-events-end": "true"}}})
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with store.cond:
                events = store.events_after(since)
                if events is None:
                    emit("ERROR", ApiError(410, "Expired", f"too old resource version: {since}").status())
                    break
                if not events and not store.closed:
                    store.cond.wait(timeout=min(1.0, max(0.0, deadline - time.monotonic())))
                    events = store.events_after(since) or []
                closed = store.closed
            for rv, key, kind, obj in events:
                since = rv
                if key != res.store_key or not matches(obj):
                    continue
                emit(kind, api.view(res, obj))
            if closed or self._peer_gone():
                break
        try:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            pass
        self.close_connection = True

    def _peer_gone(self):
        try:
            readable, _, _ = select.select([self.connection], [], [], 0)
            return bool(readable) and self.connection.recv(1, socket.MSG_PEEK) == b""
        except OSError:
            return True

    # ---- control paths for fixtures

    def _control(self, method, parts):
        api = self.server.api
        if method == "GET" and parts == ["objects"]:
            return self._send(200, {"items": api.store.snapshot()})
        if method == "GET" and parts == ["requests"]:
            with self.server.log_lock:
                return self._send(200, {"requests": list(self.server.requests)})
        if method == "POST" and parts == ["seed"]:
            try:
                count = seeding.seed(api, seeding.items_of(self._body()))
            except seeding.SeedError as e:
                raise ApiError(400, "BadRequest", str(e)) from None
            return self._send(200, {"seeded": count})
        if method == "POST" and parts == ["faults"]:
            body = self._body() or {}
            self.server.faults.set(body.get("fail"), body.get("status", 500), body.get("times", 0))
            for key in ("auto_ready", "auto_pods", "never_ready"):
                if key in body:
                    setattr(api.options, key, bool(body[key]))
            return self._send(200, {"ok": True})
        raise ApiError(404, "NotFound", "no such control path")

