#!/usr/bin/env bash
# Sets everything up and runs the tool's main job on its embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build >/dev/null
./build/zelvanctl version
