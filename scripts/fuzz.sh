#!/usr/bin/env bash
# Runs libFuzzer targets of a fuzz build: each first over its seed corpus and the inputs that
# once crashed it (fuzz/corpus/NAME, fuzz/regressions/NAME), then a short bounded run.
# A crash, leak or time-out fails the script. New inputs go to a scratch directory, never into
# the tree. Usage: scripts/fuzz.sh [build-dir] [seconds per target] [NAME...]
# Without names it runs every target of the build; ctest runs one name per entry (label fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-fuzz}
seconds=${2:-20}
shift $(($# < 2 ? $# : 2))
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$dir/fuzz-artifacts"
mkdir -p "$artifacts"

shopt -s nullglob
if [ $# -gt 0 ]; then
  targets=()
  for name in "$@"; do
    [ -x "$dir/fuzz/${name}_fuzz" ] || { echo "fuzz: no target $name in $dir/fuzz" >&2; exit 1; }
    targets+=("$dir/fuzz/${name}_fuzz")
  done
else
  targets=("$dir"/fuzz/*_fuzz)
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $dir/fuzz" >&2
  exit 1
fi
# One target: its seeds alone, then the bounded run. Prints its report when it fails.
fuzz_one() {
  local target=$1 name seeds=() d
  name=$(basename "$target" _fuzz)
  for d in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
    [ -d "$d" ] && seeds+=("$d")
  done
  mkdir -p "$scratch/$name"
  echo "== fuzz $name: ${#seeds[@]} seed folder(s), ${seconds}s"
  # -runs=0 replays the seeds alone; the bounded run then mutates them into the scratch corpus.
  if [ ${#seeds[@]} -gt 0 ]; then
    "$target" -runs=0 -artifact_prefix="$artifacts/$name-" "${seeds[@]}" 2>"$scratch/$name.log" ||
      { tail -n 40 "$scratch/$name.log"; echo "fuzz: $name fails on a seed input" >&2; return 1; }
  fi
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$scratch/$name" "${seeds[@]}" 2>"$scratch/$name.log" ||
    { tail -n 40 "$scratch/$name.log"; ls -l "$artifacts" >&2;
      echo "fuzz: $name found a failing input; keep it under fuzz/regressions/$name/" >&2; return 1; }
  echo "$name: $(grep -E '^stat::number_of_executed_units' "$scratch/$name.log" || true)"
}

# As many lanes as there are cores, each running its share of the targets one after another:
# a target is one process on one core.
lanes=$(nproc)
lane() {
  local i
  for ((i = $1; i < ${#targets[@]}; i += lanes)); do
    fuzz_one "${targets[$i]}" || return 1
  done
}
pids=()
for ((l = 0; l < lanes; l++)); do
  lane "$l" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: a target failed" >&2
  exit 1
fi
echo "== fuzz: every target ran clean"
