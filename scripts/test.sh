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
# CTest runs each test program as one process (the device runs and the
# programs marked ISOLATED keep one per test): a process per test cost
# many times the CPU of the tests themselves (content: 37 CPU-s
# against 3).
cmake -S . -B "$dir" -G Ninja -DKVT_UNITY_BATCH_SIZE=0 -DKVT_DEBUG_INFO=lines \
  -DKVT_TEST_PER_PROGRAM=ON "$@"
cmake --build "$dir" -j "$jobs"
[ "${KVT_BUILD_ONLY:-}" = 1 ] && exit 0
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
