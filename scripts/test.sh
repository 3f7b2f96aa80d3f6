#!/usr/bin/env bash
# Sets everything up and runs every test from one build, made with clang 16: warnings are
# errors at -O1 (an optimised build), the address and undefined-behaviour sanitizers are on,
# and the libraries carry libFuzzer's coverage as well, so the same tree holds the tool, the
# tests and the fuzz targets. Each library compiles as a few large units (a unity build),
# which halves the compile. Every unit, contract, whole-binary and end-to-end test runs
# against it, so the binary the end-to-end tests drive is checked too; the Debian package
# test adds the g++ Release build with warnings as errors. Each fuzz target is a test entry of
# its own: its seeds and regression inputs, then a short bounded run. lld links (the sanitized
# programs link several times faster than with ld). A compiler cache (ccache) serves a second
# run on the same machine; nothing depends on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/ccache.sh

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== build (clang 16; warnings are errors; address and undefined-behaviour sanitizers; libFuzzer)"
bash scripts/build.sh build-ci "${ZELVAN_CCACHE_ARGS[@]}" -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld-16 -DCMAKE_UNITY_BUILD=ON -DZELVAN_WERROR=ON -DZELVAN_SANITIZE=ON \
  -DZELVAN_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1"
echo "== tests and fuzz targets"
ctest --test-dir build-ci --output-on-failure -j2
echo "== all tests passed"
