#!/usr/bin/env bash
# End-to-end time of a large installation, where an operator actually waits: zelvanctl with the
# real kubectl against the stand-in cluster (tests/cluster), next to one plain kubectl run of the
# identical manifest stream. The overrides file is the example's with 100 environments.
#
# For each added latency (default: 20 ms per API request, as across a network, then 0 on
# loopback) it starts a fresh stand-in, runs `zelvanctl init` once, then measures RUNS rounds of:
#   first apply   `zelvanctl apply --all-envs` on a cluster without the components (creates)
#   second apply  the same again (every object unchanged)
#   delete        `zelvanctl delete --all-envs`
# and the same three steps with `kubectl apply -f STREAM` / `kubectl delete -f STREAM`, where
# STREAM is what `apply --all-envs --print-yaml --dry-run=client` prints. Prints the median wall
# time of each and the ratio zelvanctl / kubectl (below 1: zelvanctl is faster).
#
# Usage: bench/e2e.sh [BUILD_DIR] [RUNS] [LATENCIES_MS...]
#   ZELVAN_ARGS="--concurrency 4" adds flags to the measured zelvanctl apply and delete runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
shift $(($# > 2 ? 2 : $#))
latencies=("$@")
[ ${#latencies[@]} -gt 0 ] || latencies=(20 0)
zelvanctl=$build/zelvanctl
[ -x "$zelvanctl" ] || { echo "e2e.sh: missing $zelvanctl: build first" >&2; exit 1; }
command -v kubectl >/dev/null || { echo "e2e.sh: kubectl is not on PATH" >&2; exit 1; }
read -r -a extra <<<"${ZELVAN_ARGS:-}"

work=$(mktemp -d)
standin_pid=""
stop_standin() {
  if [ -n "$standin_pid" ] && kill -0 "$standin_pid" 2>/dev/null; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  standin_pid=""
}
trap 'stop_standin; rm -rf "$work"' EXIT

mkdir -p "$work/op"
for d in config templates plugins examples; do ln -s "$root/$d" "$work/op/$d"; done
python3 "$root/bench/many_envs.py" "$root/examples/overrides.yaml" "$work/op/overrides.yaml" 100

start_standin() {
  local dir=$work/cluster-$1
  mkdir -p "$dir"
  python3 "$root/tests/cluster/standin.py" --port 0 --kubeconfig "$dir/kubeconfig" --state-dir "$dir/state" \
    --preset prerequisites --auto-ready --latency-ms "$1" >"$dir/out" 2>"$dir/err" &
  standin_pid=$!
  for _ in $(seq 200); do
    [ -s "$dir/state/port" ] && break
    sleep 0.05
  done
  [ -s "$dir/state/port" ] || { echo "e2e.sh: the stand-in did not start" >&2; cat "$dir/err" >&2; exit 1; }
  export KUBECONFIG=$dir/kubeconfig KUBECACHEDIR=$dir/kube-cache
}

# Wall time of one command in milliseconds; its output goes to a log, a failure ends the bench.
elapsed_ms() {
  local t0 t1
  t0=$(date +%s%N)
  if ! (cd "$work/op" && "$@") >"$work/last.log" 2>&1; then
    echo "e2e.sh: failed: $*" >&2
    tail -n 20 "$work/last.log" >&2
    exit 1
  fi
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

printf 'zelvanctl %s; %d rounds; extra flags: %s\n' "$("$zelvanctl" version 2>&1 | head -n 1)" "$runs" "${extra[*]:-none}"
for latency in "${latencies[@]}"; do
  start_standin "$latency"
  elapsed_ms "$zelvanctl" init >/dev/null
  (cd "$work/op" && "$zelvanctl" apply --all-envs --print-yaml --dry-run=client 2>/dev/null) >"$work/stream.yaml"
  objects=$(grep -c '^kind:' "$work/stream.yaml" || true)

  z_create=() z_same=() z_delete=() k_create=() k_same=() k_delete=()
  for _ in $(seq "$runs"); do
    z_create+=("$(elapsed_ms "$zelvanctl" apply --all-envs "${extra[@]}")")
    z_same+=("$(elapsed_ms "$zelvanctl" apply --all-envs "${extra[@]}")")
    z_delete+=("$(elapsed_ms "$zelvanctl" delete --all-envs "${extra[@]}")")
    k_create+=("$(elapsed_ms kubectl apply -f "$work/stream.yaml")")
    k_same+=("$(elapsed_ms kubectl apply -f "$work/stream.yaml")")
    k_delete+=("$(elapsed_ms kubectl delete -f "$work/stream.yaml")")
  done
  stop_standin

  printf '\nlatency %s ms per request, about %s objects\n' "$latency" "$objects"
  printf '%-14s %14s %14s %8s\n' step "zelvanctl ms" "kubectl ms" ratio
  for step in create same delete; do
    z=z_$step[@] k=k_$step[@]
    zm=$(median "${!z}") km=$(median "${!k}")
    label=$step
    case $step in create) label="first apply" ;; same) label="second apply" ;; esac
    printf '%-14s %14s %14s %8s\n' "$label" "$zm" "$km" "$(awk -v a="$zm" -v b="$km" 'BEGIN {printf "%.2f", a / b}')"
  done
done
