#!/usr/bin/env bash
# Configures and builds the project: scripts/build.sh [build-dir] [extra cmake arguments...]
# ZELVAN_TARGET=NAME builds only that target (and what it needs).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
elif [ $# -gt 0 ]; then
  cmake -S . -B "$dir" "$@" >/dev/null
fi
cmake --build "$dir" ${ZELVAN_TARGET:+--target "$ZELVAN_TARGET"}
