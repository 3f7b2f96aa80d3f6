#!/usr/bin/env python3
"""A stand-in Kubernetes API server on loopback for tests and the demo. It stores objects and
answers as the API would; it runs no workloads.

    python3 tests/cluster/standin.py --port 0 --kubeconfig OUT --state-dir DIR
        [--preset NAME[:ARG]]... [--seed FILE.json]... [--auto-ready] [--auto-pods]
        [--never-ready] [--legacy-discovery] [--fail REGEX [--fail-status CODE] [--fail-times N]]
        [--latency-ms N]

Writes a kubeconfig whose current context "standin" points at the server, then prints one line
"standin: listening on 127.0.0.1:PORT" on standard output and serves until SIGINT or SIGTERM.
The state directory receives `port`, `requests.log` (one "METHOD PATH?QUERY STATUS" line per
request) and `state.json` (every stored object, rewritten a few times a second and on exit). Presets:
istio, cert-manager, prerequisites (both), operator-crds, legacy-istio[:NS], terminating[:NS],
namespace[:NS]. Seed files hold JSON: one object, an array of objects or a List.
"""

import argparse
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from standin_server import seeding  # noqa: E402
from standin_server.api import Api, Options  # noqa: E402
from standin_server.catalog import Catalog  # noqa: E402
from standin_server.server import Faults, Server  # noqa: E402
from standin_server.store import Store  # noqa: E402

KUBECONFIG = """apiVersion: v1
kind: Config
clusters:
- name: standin
  cluster:
    server: http://{address}
contexts:
- name: standin
  context:
    cluster: standin
    user: standin
    namespace: default
current-context: standin
users:
- name: standin
  user: {{}}
preferences: {{}}
"""


def parse_args(argv):
    p = argparse.ArgumentParser(description="stand-in Kubernetes API server for tests")
    p.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    p.add_argument("--kubeconfig", required=True, help="where to write the kubeconfig")
    p.add_argument("--state-dir", required=True, help="directory for port, requests.log and state.json")
    p.add_argument("--preset", action="append", default=[], help="NAME[:ARG] of a built-in seed")
    p.add_argument("--seed", action="append", default=[], help="JSON file of objects to pre-load")
    p.add_argument("--auto-ready", action="store_true",
                   help="deployments become Available, jobs Complete, as soon as they are stored")
    p.add_argument("--auto-pods", action="store_true",
                   help="workloads get pods, ready when --auto-ready is given")
    p.add_argument("--never-ready", action="store_true",
                   help="workloads never report Available/Complete, so every wait times out")
    p.add_argument("--legacy-discovery", action="store_true",
                   help="serve only the per-group discovery documents, as servers before 1.30 do")
    p.add_argument("--fail", metavar="REGEX", help='requests whose "METHOD /path?query" matches fail')
    p.add_argument("--fail-status", type=int, default=500, help="status of failed requests (default 500)")
    p.add_argument("--fail-times", type=int, default=0, help="fail only the first N matching requests")
    p.add_argument("--latency-ms", type=int, default=0,
                   help="answer each API request N milliseconds late, like a cluster across a network")
    args = p.parse_args(argv)
    if args.latency_ms < 0:
        p.error("--latency-ms must not be negative")
    return args


def build(args):
    os.makedirs(args.state_dir, exist_ok=True)
    catalog = Catalog()
    store = Store(state_file=os.path.join(args.state_dir, "state.json"))
    api = Api(catalog, store, Options(args.auto_ready, args.auto_pods, args.never_ready))
    items = seeding.preset("namespace:default") + seeding.preset("namespace:kube-system") + \
        seeding.preset("namespace:kube-public")
    for spec in args.preset:
        items += seeding.preset(spec)
    for path in args.seed:
        items += seeding.load_file(path)
    seeding.seed(api, items)
    log = os.path.join(args.state_dir, "requests.log")
    open(log, "w").close()
    return Server(("127.0.0.1", args.port), api, Faults(args.fail, args.fail_status, args.fail_times), request_log=log,
                  aggregated_discovery=not args.legacy_discovery, latency_ms=args.latency_ms)


def main(argv):
    args = parse_args(argv)
    try:
        server = build(args)
    except (seeding.SeedError, OSError) as e:
        print(f"standin: {e}", file=sys.stderr)
        return 2
    with open(args.kubeconfig, "w", encoding="utf-8") as f:
        f.write(KUBECONFIG.format(address=server.address))
    with open(os.path.join(args.state_dir, "port"), "w", encoding="utf-8") as f:
        f.write(f"{server.server_address[1]}\n")

    def stop(signum, frame):
        server.api.store.close()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print(f"standin: listening on {server.address}", flush=True)
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
