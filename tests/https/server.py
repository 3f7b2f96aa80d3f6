#!/usr/bin/env python3
"""Loopback HTTPS server that plays the token endpoint and the permission-test endpoints.

Usage: server.py --cert C --key K --pubkey P --script S --log L

Listens on 127.0.0.1 on a free port and prints that port on one line of standard output
once it accepts connections. The script file is read again whenever its text has changed,
which also restarts every path's list of answers (keys starting with "_" are comments). Every request is appended to the log as one JSON line before
it is answered, so a client that has its answer can read the log.

The script is a JSON object mapping a request path to a list of answers, used in order
(the last one repeats). An answer is an object with these optional keys:
  status    HTTP status, default 200
  json      a value sent as the JSON body
  body      a text sent as the body
  hang      true: never answer (the connection stays open until the server is killed)
  truncate  n: declare n more body bytes than are sent, then close the connection
  echo      true: append the bearer token that the request carried to the body (on the
            token endpoint, the assertion of the grant)
Paths starting with "/token" are the token endpoint: without a scripted answer it checks the
JWT-bearer grant (form fields, header, claims and the RS256 signature against --pubkey)
and answers with a fresh access token, or with 400 when the check fails.
"""

import argparse
import base64
import json
import os
import secrets
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = None
script = {}
script_text = None
served = {}
lock = threading.Lock()


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def verify_signature(signing_input, signature):
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        sig = os.path.join(tmp, "sig")
        with open(data, "wb") as f:
            f.write(signing_input)
        with open(sig, "wb") as f:
            f.write(signature)
        result = subprocess.run(
            ["openssl", "dgst", "-sha256", "-verify", args.pubkey, "-signature", sig, data],
            capture_output=True,
        )
        return result.returncode == 0


def check_grant(form):
    """Returns (entry fields for the log, error text or None)."""
    entry = {}
    if form.get("grant_type") != ["urn:ietf:params:oauth:grant-type:jwt-bearer"]:
        return entry, "wrong grant_type"
    assertion = form.get("assertion", [""])[0]
    entry["assertion"] = assertion
    parts = assertion.split(".")
    if len(parts) != 3:
        return entry, "assertion is not a compact JWT"
    try:
        entry["jwt_header"] = json.loads(b64url_decode(parts[0]))
        entry["claims"] = json.loads(b64url_decode(parts[1]))
        signature = b64url_decode(parts[2])
    except Exception as e:  # noqa: BLE001 - any decoding fault is a bad assertion
        return entry, "undecodable assertion: %s" % e
    entry["verified"] = verify_signature((parts[0] + "." + parts[1]).encode(), signature)
    if not entry["verified"]:
        return entry, "bad signature"
    return entry, None


def reload_script():
    """Reads the script again when its text changed; that restarts every list of answers."""
    global script, script_text
    with open(args.script) as f:
        text = f.read()
    if text != script_text:
        script = json.loads(text)
        script_text = text
        served.clear()


def next_answer(path):
    with lock:
        reload_script()
        answers = script.get(path)
        if not answers:
            return None
        n = served.get(path, 0)
        served[path] = n + 1
        return answers[min(n, len(answers) - 1)]


def log(entry):
    with lock:
        with open(args.log, "a") as f:
            f.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *unused):
        pass

    def do_GET(self):
        self.answer({"path": self.path, "method": "GET"}, {"status": 405, "body": "POST only"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        entry = {
            "method": "POST",
            "path": self.path,
            "content_type": self.headers.get("Content-Type", ""),
            "authorization": self.headers.get("Authorization", ""),
            "body": body,
            "time": time.time(),
        }
        answer = next_answer(self.path)
        if self.path.startswith("/token"):
            fields, error = check_grant(urllib.parse.parse_qs(body))
            entry.update(fields)
            if answer is None:
                if error:
                    answer = {"status": 400, "json": {"error": "invalid_grant", "error_description": error}}
                else:
                    token = "tok-" + secrets.token_urlsafe(24)
                    entry["token_issued"] = token
                    answer = {"json": {"access_token": token, "token_type": "Bearer", "expires_in": 3600}}
        elif answer is None:
            answer = {"status": 404, "body": "no scripted answer for " + self.path}
        self.answer(entry, answer)

    def answer(self, entry, answer):
        log(entry)
        if answer.get("hang"):
            time.sleep(3600)
            return
        if "json" in answer:
            payload = json.dumps(answer["json"])
            content_type = "application/json"
        else:
            payload = answer.get("body", "")
            content_type = "text/plain"
        if answer.get("echo"):
            payload += entry.get("authorization") or entry.get("assertion", "")
        data = payload.encode()
        self.send_response(answer.get("status", 200))
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data) + answer.get("truncate", 0)))
        if answer.get("truncate"):
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        if answer.get("truncate"):
            self.close_connection = True


def main():
    global args
    parser = argparse.ArgumentParser()
    for name in ("--cert", "--key", "--pubkey", "--script", "--log"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    reload_script()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
