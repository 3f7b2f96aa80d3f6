#!/usr/bin/env bash
# Sets everything up and runs every test: one build with warnings as errors and the address
# and undefined-behaviour sanitizers at -O1 (an optimised build, so the warnings that only
# optimisation finds are errors too), which runs every unit, contract, whole-binary and
# end-to-end test, so the binary the end-to-end tests drive is checked as well; then the
# fuzz targets, built with clang, over their seeds and regression inputs plus a short bounded
# run each. A compiler cache (ccache) serves a second run on the same machine, whichever
# directory the clone lies in; nothing depends on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/ccache.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== build and test (warnings are errors; address and undefined-behaviour sanitizers)"
bash scripts/build.sh build-ci "${ZELVAN_CCACHE_ARGS[@]}" -DZELVAN_WERROR=ON -DZELVAN_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1"
ctest --test-dir build-ci --output-on-failure -j2

echo "== fuzz targets (clang, libFuzzer)"
ZELVAN_TARGET=fuzzers bash scripts/build.sh build-fuzz "${ZELVAN_CCACHE_ARGS[@]}" -DZELVAN_FUZZ=ON -DZELVAN_TESTS=OFF -DZELVAN_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16
bash scripts/fuzz.sh build-fuzz 20
echo "== all tests passed"
