#!/usr/bin/env bash
# Times the development loop on this machine and prints three figures:
#   tool-only build   a fresh clone's build of zelvanctl alone (what scripts/demo.sh needs)
#   one-file rebuild  after touching one file in src/cmd/: rebuild, then the unit and
#                     contract tests (every test but the end-to-end ones)
#   test command      bash scripts/test.sh on a fresh clone (set everything up, run all tests)
# The compiler cache is turned off for the two fresh-clone figures (a first run on a new
# machine has none). Usage: bench/build_times.sh [--skip-test-command]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelvan-build-times.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

seconds() { python3 -c 'import sys,time; print(f"{time.time()-float(sys.argv[1]):.0f}")' "$1"; }
now() { python3 -c 'import time; print(time.time())'; }

git clone -q "$repo" "$scratch/tool"
start=$(now)
(cd "$scratch/tool" && CCACHE_DISABLE=1 ZELVAN_TARGET=zelvanctl bash scripts/build.sh build >/dev/null)
tool=$(seconds "$start")

touch "$scratch/tool/src/cmd/delete/delete.cpp"
(cd "$scratch/tool" && bash scripts/build.sh build >/dev/null)   # everything else, untimed
touch "$scratch/tool/src/cmd/delete/delete.cpp"
start=$(now)
(cd "$scratch/tool" && bash scripts/build.sh build >/dev/null && ctest --test-dir build -j2 -LE e2e >/dev/null)
rebuild=$(seconds "$start")

printf 'tool-only build   %6ss\n' "$tool"
printf 'one-file rebuild  %6ss  (rebuild, unit and contract tests)\n' "$rebuild"
if [[ "${1:-}" != --skip-test-command ]]; then
  git clone -q "$repo" "$scratch/all"
  start=$(now)
  (cd "$scratch/all" && CCACHE_DISABLE=1 bash scripts/test.sh >"$scratch/test.log" 2>&1) ||
    { tail -n 40 "$scratch/test.log"; echo "build_times: the test command failed" >&2; exit 1; }
  printf 'test command      %6ss\n' "$(seconds "$start")"
fi
