#!/usr/bin/env bash
# Prints what building costs, in CPU-seconds per step: every build of .ci/run
# (plain suite, AddressSanitizer, ThreadSanitizer, fuzz target) and the build
# of scripts/run.sh, each from scratch in its own folder and without the
# compiler cache, so the figures are cold ones that do not depend on who
# built what before. Runs no test. CPU time, unlike wall time, does not
# depend on how busy the machine is.
# Usage: scripts/build-cost.sh [scratch-dir]   (default build-cost, removed first)
# KVT_BUILD_COST_WARM=1 keeps the compiler cache on (what a second run costs).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/cpu_steps.sh
dir=${1:-build-cost}
rm -rf "$dir"
mkdir -p "$dir"
[ "${KVT_BUILD_COST_WARM:-}" = 1 ] || export CCACHE_DISABLE=1
export KVT_BUILD_ONLY=1
# .ci/run prints its own steps; this adds the run command's build.
step "ci: every stage" env KVT_CI_DIR="$dir" bash .ci/run
step "run.sh: build" env KVT_BUILD_DIR="$dir/build-run" bash scripts/run.sh
ninja_top() {
  # The ten longest compiles of a build (wall seconds from .ninja_log, a
  # guide to where the CPU time goes).
  [ -f "$1/.ninja_log" ] || return 0
  echo "longest steps in $1 (wall s):"
  awk 'NR > 1 { printf "%7.1f %s\n", ($2 - $1) / 1000, $4 }' "$1/.ninja_log" | sort -rn | head -10
}
for b in build build-asan build-tsan build-fuzz build-run; do ninja_top "$dir/$b" >&2; done
