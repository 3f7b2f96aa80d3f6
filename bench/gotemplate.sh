#!/usr/bin/env bash
# Whole-process comparison of the template engine with Go's: a generated manifest-like set of
# templates (a few dozen files of a few hundred lines, ranging over 100 environments) is
# rendered file by file through tools/gotemplate's driver and through a reference renderer
# with the same command line; prints the median time per file, the total per pass, the
# throughput ratio and the peak resident memory of each, and checks that outputs agree.
# Usage: bench/gotemplate.sh [driver] [reference renderer] [passes]
#   defaults: build/tools/gotemplate/gotemplate-render, $GOTEMPLATE_REFERENCE, 5 passes
set -euo pipefail
mine=${1:-build/tools/gotemplate/gotemplate-render}
ref=${2:-${GOTEMPLATE_REFERENCE:-}}
passes=${3:-5}
[ -x "$mine" ] || { echo "gotemplate.sh: no driver at $mine" >&2; exit 1; }
[ -n "$ref" ] && [ -x "$ref" ] || { echo "gotemplate.sh: give the reference renderer as second argument" >&2; exit 1; }
python3 - "$mine" "$ref" "$passes" <<'PY'
import json, os, statistics, subprocess, sys, tempfile, time

mine, ref, passes = sys.argv[1], sys.argv[2], int(sys.argv[3])
work = tempfile.mkdtemp(prefix="gotemplate-bench-")

envs = []
for i in range(100):
    envs.append({
        "name": f"env{i:03d}", "replicas": 1 + i % 5, "enabled": i % 7 != 0, "cpu": 0.25 * (1 + i % 4),
        "labels": {"team": f"t{i % 9}", "tier": ["gold", "silver", "bronze"][i % 3], "zone": f"z{i % 4}"},
        "hosts": [f"h{i}-{j}.example.com" for j in range(3)], "proxy": None if i % 2 else {"host": "proxy", "port": 3128},
    })
data = {"namespace": "runtime", "org": "acme", "version": "1.12.3", "envs": envs,
        "images": {"router": "registry/router:1.0", "agent": "registry/agent:2.1", "db": "registry/db:4.0"},
        "features": {"tls": True, "metrics": True, "tracing": False}}
with open(os.path.join(work, "data.json"), "w") as f:
    json.dump(data, f)

helpers = '''{{define "labels"}}
    app.kubernetes.io/name: {{.name}}
    app.kubernetes.io/part-of: {{$.org | printf "%s-runtime"}}
{{- range $k, $v := .labels}}
    {{$k}}: {{$v | printf "%q"}}
{{- end}}
{{- end}}
'''
body = '''---
apiVersion: apps/v1
kind: Deployment
metadata:
  name: {{printf "%s-%s-%s" $.org .name "COMPONENT"}}
  namespace: {{$.namespace}}
  labels:{{template "labels" .}}
spec:
  replicas: {{if .enabled}}{{.replicas}}{{else}}0{{end}}
  selector:
    matchLabels:
      env: {{.name}}
  template:
    spec:
      containers:
      - name: COMPONENT
        image: {{index $.images "router"}}
        args:
{{- range $i, $h := .hosts}}
        - --host-{{$i}}={{$h}}
{{- end}}
        resources:
          requests:
            cpu: {{printf "%.2f" .cpu}}
            memory: {{len .hosts | printf "%dGi"}}
{{- with .proxy}}
        env:
        - name: HTTPS_PROXY
          value: {{printf "http://%s:%d" .host .port}}
{{- end}}
{{- if and $.features.tls (not (eq .labels.tier "bronze"))}}
        volumeMounts:
        - name: tls
          mountPath: /etc/tls/{{.labels.zone}}
{{- end}}
'''
names = []
for n in range(36):
    comp = f"component{n:02d}"
    text = helpers + "{{- range .envs}}" + body.replace("COMPONENT", comp) * 3 + "{{- end}}\n"
    path = os.path.join(work, f"{comp}.yaml")
    with open(path, "w") as f:
        f.write(text)
    names.append(path)
lines = sum(open(p).read().count("\n") for p in names)

def peak_kb(binary):
    # The largest resident set over the set, measured by /usr/bin/time: a child of this script
    # would also count the memory of the interpreter it was forked from.
    best = 0
    for p in names:
        r = subprocess.run(["/usr/bin/time", "-f", "%M", binary, "--template", p, "--data-json",
                            os.path.join(work, "data.json")], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        best = max(best, int(r.stderr.decode().strip().splitlines()[-1]))
    return best

def run(binary):
    # Wall time and CPU time (user + system, which a busy machine disturbs less) of every process.
    wall, cpu, outputs = [], [], []
    out_path = os.path.join(work, "out")
    for _ in range(passes):
        for p in names:
            with open(out_path, "wb") as out:
                start = time.perf_counter()
                proc = subprocess.Popen([binary, "--template", p, "--data-json", os.path.join(work, "data.json")],
                                        stdout=out, stderr=subprocess.DEVNULL)
                _, status, usage = os.wait4(proc.pid, 0)
                wall.append(time.perf_counter() - start)
            proc.returncode = os.waitstatus_to_exitcode(status)
            if proc.returncode != 0:
                sys.exit(f"gotemplate.sh: {binary} failed on {p}")
            cpu.append(usage.ru_utime + usage.ru_stime)
            with open(out_path, "rb") as f:
                outputs.append(f.read())
    return wall, cpu, outputs

w_ref, c_ref, o_ref = run(ref)
w_mine, c_mine, o_mine = run(mine)
m_ref, m_mine = peak_kb(ref), peak_kb(mine)
same = o_ref == o_mine
out_bytes = sum(len(o) for o in o_mine[:len(names)])
print(f"template set: {len(names)} files, {lines} lines, 100 environments, {out_bytes} bytes rendered per pass")
for label, w, c, m in (("reference", w_ref, c_ref, m_ref), ("gotemplate", w_mine, c_mine, m_mine)):
    print(f"{label:<11} per file: median wall {statistics.median(w) * 1e3:7.2f} ms, median cpu {statistics.median(c) * 1e3:6.2f} ms"
          f"   per pass: wall {sum(w) / passes * 1e3:8.1f} ms, cpu {sum(c) / passes * 1e3:7.1f} ms   peak RSS {m / 1024:5.1f} MiB")
print(f"throughput ratio (reference / gotemplate): wall {sum(w_ref) / sum(w_mine):.2f}x, cpu {sum(c_ref) / max(sum(c_mine), 1e-9):.2f}x")
print(f"peak memory ratio (gotemplate / reference): {m_mine / m_ref:.2f}")
print(f"outputs identical: {'yes' if same else 'NO'}")
PY
