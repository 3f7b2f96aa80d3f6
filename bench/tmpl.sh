#!/usr/bin/env bash
# Whole assembly of the shipped runtime-plane templates with 100 environments: zelvanctl's
# assembly (tests/tmpl driver) against the reference renderer, both as whole processes
# (configuration loading included). Prints the median wall time of each, the throughput
# ratio and the peak memory; checks first that both give the same stream.
# Usage: bench/tmpl.sh [BUILD_DIR] [RUNS]     (BUILD_DIR defaults to build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-21}
ours=$build/tests/tmpl/zelvan-tmpl-render
ref=${ZELREF_RENDER:-/work/shared/reference/bin/zelref-render}
[ -x "$ours" ] || { echo "missing $ours: build the zelvan-tmpl-render target" >&2; exit 1; }
[ -x "$ref" ] || { echo "missing reference renderer $ref (set ZELREF_RENDER)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/config" "$root/templates" "$root/examples" "$work/"
# The example overrides with its two environments replaced by 100.
python3 "$root/bench/many_envs.py" "$root/examples/overrides.yaml" "$work/overrides.yaml" 100

args=(--entry components --entry vorninit)
ZELREF_CONTEXT=ctx "$ref" -C "$work" "${args[@]}" >"$work/ref.out" 2>/dev/null
ZELVAN_CONTEXT=ctx "$ours" -C "$work" "${args[@]}" >"$work/ours.out" 2>/dev/null
if ! cmp -s "$work/ref.out" "$work/ours.out"; then
  echo "streams differ:" >&2
  diff "$work/ref.out" "$work/ours.out" | head -20 >&2
  exit 1
fi
echo "stream: $(wc -c <"$work/ours.out") bytes, $(grep -c '^---$' "$work/ours.out") separators, identical"

# Median wall time and mean CPU time of RUNS runs, measured by a Python process of its own for
# each tool. The CPU time counts only the runs: whatever children the interpreter's own start-up
# waited for (a version-manager shim in front of python3 spawns several) is subtracted, or it
# would be spread over the runs and inflate both tools' figures.
measure() {
  python3 - "$runs" "$@" <<'PY'
import resource, statistics, subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
before = resource.getrusage(resource.RUSAGE_CHILDREN)
times = []
for _ in range(runs):
    t0 = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    times.append(time.perf_counter() - t0)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (usage.ru_utime + usage.ru_stime - before.ru_utime - before.ru_stime) / runs
print(f"{statistics.median(times) * 1000:.2f} {cpu * 1000:.2f}")
PY
}
# Peak resident set of one run, read by GNU time: the interpreter's RUSAGE_CHILDREN maximum is
# that of its own forked child or of the shim's whenever those are larger than the tool.
peak() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
  cat "$work/peak"
}
read -r ref_ms ref_cpu < <(measure env ZELREF_CONTEXT=ctx "$ref" -C "$work" "${args[@]}")
read -r our_ms our_cpu < <(measure env ZELVAN_CONTEXT=ctx "$ours" -C "$work" "${args[@]}")
ref_kib=$(peak env ZELREF_CONTEXT=ctx "$ref" -C "$work" "${args[@]}")
our_kib=$(peak env ZELVAN_CONTEXT=ctx "$ours" -C "$work" "${args[@]}")
printf '%-10s wall median %8s ms   CPU mean %8s ms   peak RSS %8s KiB\n' \
  reference "$ref_ms" "$ref_cpu" "$ref_kib" zelvanctl "$our_ms" "$our_cpu" "$our_kib"
python3 -c "import sys; a = [float(x) for x in sys.argv[1:]]; print(f'throughput ratio (reference / zelvanctl): wall {a[0] / a[1]:.2f}, CPU {a[2] / a[3]:.2f}')" \
  "$ref_ms" "$our_ms" "$ref_cpu" "$our_cpu"
