#!/usr/bin/env bash
# Sets everything up and runs every test: the unit, contract and end-to-end tests of a normal
# build, the unit tests again under the address and undefined-behaviour sanitizers, and the
# fuzz targets over their seeds and regression inputs plus a short bounded run each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

echo "== build and test (warnings are errors)"
bash scripts/build.sh build-ci -DZELVAN_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build-ci --output-on-failure -j2

echo "== sanitizers (address, undefined)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build-asan -DZELVAN_WERROR=ON -DZELVAN_SANITIZE=ON -DZELVAN_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ctest --test-dir build-asan --output-on-failure -j2 -LE e2e

echo "== fuzz targets (clang, libFuzzer)"
bash scripts/build.sh build-fuzz -DZELVAN_FUZZ=ON -DZELVAN_TESTS=OFF -DZELVAN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16
bash scripts/fuzz.sh build-fuzz 20
echo "== all tests passed"
