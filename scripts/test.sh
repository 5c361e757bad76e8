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
cmake -S . -B "$dir" -G Ninja "$@"
cmake --build "$dir" -j "$jobs"
[ "${KVT_BUILD_ONLY:-}" = 1 ] && exit 0
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
