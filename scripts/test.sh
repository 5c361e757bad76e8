#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Usage: scripts/test.sh [build-dir] [extra cmake options...]
# KVT_BUILD_ONLY=1 builds and stops before the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=${1:-build}
shift || true
jobs=$(nproc)
# A fresh build compiles each module as one batch and keeps line tables
# only: the cheapest cold build (the run command builds the same way).
cmake -S . -B "$dir" -G Ninja -DKVT_UNITY_BATCH_SIZE=0 -DKVT_DEBUG_INFO=lines "$@"
cmake --build "$dir" -j "$jobs"
[ "${KVT_BUILD_ONLY:-}" = 1 ] && exit 0
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
