#!/usr/bin/env bash
# Sets everything up and runs the tool's main job on its embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/ccache.sh
# Only the tool: the tests and benchmarks are for scripts/test.sh. Ninja's progress goes to
# standard error, so the first minutes are not silent.
echo "demo: building zelvanctl, a few minutes on two cores" >&2
ZELVAN_TARGET=zelvanctl bash scripts/build.sh build "${ZELVAN_CCACHE_ARGS[@]}" >&2

# The main job, with the real kubectl, against a stand-in Kubernetes API server on loopback
# (tests/cluster): install the operators, apply the example's organisation, environments,
# datastore, telemetry and virtual host, and ask whether every pod is ready.
root=$(pwd)
zelvanctl="$root/build/zelvanctl"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelvan-demo.XXXXXX")
standin_pid=""

stop_standin() {
  if [[ -n "$standin_pid" ]] && kill -0 "$standin_pid" 2>/dev/null; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap stop_standin EXIT

bold="" plain=""
if [[ -t 2 ]]; then bold=$'\033[1m' plain=$'\033[0m'; fi
banner() {
  printf '\n%s==== %s%s\n\n' "$bold" "$*" "$plain" >&2
}

# Runs one stage; a failure of the tool ends the demo with the tool's own exit status.
stage() {
  banner "$1"
  shift
  echo "\$ zelvanctl $*" >&2
  local status=0
  "$zelvanctl" "$@" || status=$?
  if ((status != 0)); then
    echo "demo: 'zelvanctl $*' failed with exit status $status" >&2
    exit "$status"
  fi
}

cat >&2 <<'EOF'

This demo runs zelvanctl with the real kubectl against a local STAND-IN cluster: a small API
server for tests (tests/cluster) that stores the objects kubectl sends and answers as
Kubernetes does, with Istio and cert-manager preset. It runs NO workloads: the pods that
check-ready judges are pretend pods that it reports ready as soon as their workload is stored.
EOF

banner "Starting the stand-in cluster"
mkdir -p "$tmp/cluster" "$tmp/work"
python3 tests/cluster/standin.py --port 0 --kubeconfig "$tmp/cluster/kubeconfig" --state-dir "$tmp/cluster/state" \
  --preset prerequisites --auto-ready --auto-pods >"$tmp/cluster/standin.out" 2>"$tmp/cluster/standin.err" &
standin_pid=$!
for _ in $(seq 100); do
  [[ -s "$tmp/cluster/state/port" ]] && break
  if ! kill -0 "$standin_pid" 2>/dev/null; then
    echo "demo: the stand-in cluster did not start:" >&2
    cat "$tmp/cluster/standin.err" >&2
    exit 1
  fi
  sleep 0.1
done
[[ -s "$tmp/cluster/state/port" ]] || { echo "demo: the stand-in cluster did not start in 10 s" >&2; exit 1; }
export KUBECONFIG="$tmp/cluster/kubeconfig" KUBECACHEDIR="$tmp/cluster/kube-cache"
echo "stand-in listening on 127.0.0.1:$(cat "$tmp/cluster/state/port"); KUBECONFIG=$KUBECONFIG" >&2

# An operator's working directory: the shipped data beside an overrides file.
for d in config templates plugins examples; do ln -s "$root/$d" "$tmp/work/$d"; done
cp examples/overrides.yaml "$tmp/work/overrides.yaml"
cd "$tmp/work"
echo "working directory $tmp/work: config/ templates/ plugins/ examples/ and overrides.yaml (the example)" >&2

stage "1. Install the operators and their custom resource definitions" init
stage "2. Organisation-scope components (connect agent, MART, watcher)" apply --org
stage "3. Every environment of the overrides file (test and prod)" apply --all-envs
stage "4. The datastore and the telemetry components" apply --datastore --telemetry
stage "5. The virtual host: gateway, route and TLS secret" apply --settings virtualhosts

banner "What the cluster now holds (kubectl get)"
kubectl get zelvanorganizations,zelvanenvironments,zelvandatastores,zelvantelemetries,zelvanroutes -n zelvan >&2
kubectl get pods -A >&2

stage "6. Is every pod ready?" check-ready
banner "Done: the stand-in cluster is stopped and its state removed"
