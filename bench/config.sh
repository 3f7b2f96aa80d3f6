#!/usr/bin/env bash
# Loading a defaults file and an overrides file with 1,000 environments each: whole-process
# wall time (median) and peak resident memory of tools/configdump next to the reference
# loader, run alternately in one session so that both see the same machine load. Both
# programs load, merge and print the configuration as JSON to /dev/null.
# Usage: bench/config.sh [build-dir] [runs] [reference]
#        (defaults: build, 21 runs, /work/shared/reference/bin/zelref-render)
set -euo pipefail
build=${1:-build}
runs=${2:-21}
ref=${3:-/work/shared/reference/bin/zelref-render}
dump=$build/tools/configdump/configdump
[ -x "$dump" ] || { echo "config.sh: no executable at $dump (build the configdump target)" >&2; exit 1; }
[ -x "$ref" ] || { echo "config.sh: no reference at $ref" >&2; exit 1; }
python3 - "$dump" "$ref" "$runs" <<'PY'
import os, resource, statistics, sys, tempfile, time

dump, ref, runs = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
work = tempfile.mkdtemp(prefix="config-bench-")

def environments(tag, n):
    lines = ["envs:"]
    for i in range(n):
        lines += [
            f"  - name: {tag}-env-{i}",
            f"    pollInterval: {i % 60}",
            "    httpProxy:",
            "      scheme: HTTP",
            f"      host: proxy-{i}.example.com",
            "      port: 3128",
            "    serviceAccountPaths:",
            f"      runtime: ./sa/{tag}-{i}-runtime.json",
            f"      synchronizer: ./sa/{tag}-{i}-synchronizer.json",
            f"      udca: ./sa/{tag}-{i}-udca.json",
            f"    kmsEncryptionKey: \"a21zLWtleS1{i:05d}\"",
            f"    cacheEncryptionPath: ./keys/{tag}-{i}.key",
            "    kvmEncryptionSecret: {name: kvm, key: key}",
        ]
    return lines

common = [
    "namespace: zelvan", "org: my-org", "instanceID: my-instance",
    "k8sCluster: {name: cluster, region: europe-west1}",
    "cassandra:", "  replicaCount: 3", "  hostNetwork: false",
    "  storage: {storageclass: standard, capacity: 10Gi}",
    "  envVars: {JAVA_OPTS: -Xmx1g}",
    "virtualhosts:", "  - name: default", "    sslSecret: tls", "    additionalGateways: [a, b]",
]
with open(os.path.join(work, "values.yaml"), "w") as f:
    f.write("\n".join(common + environments("d", 1000)) + "\n")
with open(os.path.join(work, "overrides.yaml"), "w") as f:
    f.write("\n".join(environments("o", 1000)) + "\n")
sizes = [os.path.getsize(os.path.join(work, n)) for n in ("values.yaml", "overrides.yaml")]

devnull = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
env = dict(os.environ, ZELREF_CONTEXT="bench")

def once(argv):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"config.sh: {' '.join(argv)} failed")
    return elapsed

# Peak memory through GNU time: a child spawned from this interpreter would count the
# interpreter's own pages until its exec.
def peak_kib(argv):
    report = os.path.join(work, "rss")
    pid = os.posix_spawn("/usr/bin/time", ["/usr/bin/time", "-f", "%M", "-o", report] + argv, env,
                         file_actions=actions)
    os.waitpid(pid, 0)
    with open(report) as f:
        kib = int(f.read().split()[-1])
    os.remove(report)
    return kib

files = ["--defaults", "values.yaml", "--overrides", "overrides.yaml"]
cmds = {"configdump": [dump, "-C", work] + files, "reference": [ref, "-C", work] + files + ["--dump-config"]}
results = {k: ([], []) for k in cmds}
for i in range(runs):
    for name, argv in cmds.items():
        results[name][0].append(once(argv))
        if i < 5:
            results[name][1].append(peak_kib(argv))

print(f"two files of 1,000 environments each ({sizes[0]} and {sizes[1]} bytes), {runs} runs each, alternating")
med = {}
for name, (times, rss) in results.items():
    med[name] = statistics.median(times)
    print(f"{name:<11} median {med[name] * 1e3:7.2f} ms   min {min(times) * 1e3:7.2f} ms   peak RSS {max(rss) / 1024:7.1f} MiB")
print(f"reference / configdump time: {med['reference'] / med['configdump']:.2f}x;"
      f" memory: {max(results['configdump'][1]) / max(results['reference'][1]):.2f} of the reference's")
for n in ("values.yaml", "overrides.yaml"):
    os.remove(os.path.join(work, n))
os.rmdir(work)
PY
