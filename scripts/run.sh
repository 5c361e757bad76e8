#!/usr/bin/env bash
# Builds the project and runs the application on the simulated device
# against the embedded sample back end, with the sample script of user
# actions, on a new sandbox each run; the device program names the folder
# of screenshots and the device log, and the sandbox, at the end. Extra
# options go to the device program
# (build/app/kvt --help lists them).
# Builds only the device program and the back end (and what they link), not
# the tests or benchmarks. KVT_BUILD_DIR picks the build folder (default
# build); KVT_BUILD_ONLY=1 builds and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=${KVT_BUILD_DIR:-build}
# Built as the test command builds (one batch per module, line tables
# only), so the two share the folder without recompiling.
cmake -S . -B "$dir" -G Ninja -DKVT_UNITY_BATCH_SIZE=0 -DKVT_DEBUG_INFO=lines
cmake --build "$dir" -j "$(nproc)" --target kvt kvt-backend
[ "${KVT_BUILD_ONLY:-}" = 1 ] && exit 0
exec "$dir/app/kvt" --clock manual --script app/scripts/sample.txt "$@"
