#!/usr/bin/env bash
# Prints what building costs, in CPU-seconds per step: every build of .ci/run
# (plain suite, AddressSanitizer, ThreadSanitizer, fuzz target) and the build
# of scripts/run.sh, each from scratch in its own folder and without the
# compiler cache, so the figures are cold ones that do not depend on who
# built what before. Runs no test. CPU time, unlike wall time, does not
# depend on how busy the machine is. Then the costliest targets of each
# build, in CPU-seconds of compiling (needs /usr/bin/time).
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
# Every compile's CPU time goes to a log (scripts/cpu_launcher.sh), so the
# figures can be shown per target below; the warm run keeps the cache's
# launcher instead.
log=$(cd "$dir" && pwd)/compiles.log
if [ "${KVT_BUILD_COST_WARM:-}" != 1 ] && [ -x /usr/bin/time ]; then
  : > "$log"
  export KVT_TU_LOG=$log
  export CMAKE_C_COMPILER_LAUNCHER=$PWD/scripts/cpu_launcher.sh
  export CMAKE_CXX_COMPILER_LAUNCHER=$PWD/scripts/cpu_launcher.sh
fi
# .ci/run prints its own steps; this adds the run command's build.
step "ci: every stage" env KVT_CI_DIR="$dir" bash .ci/run
step "run.sh: build" env KVT_BUILD_DIR="$dir/build-run" bash scripts/run.sh
if [ -s "$log" ]; then
  # CPU seconds of compiling per build folder and target, the costliest
  # ten of each.
  awk '{ sub(/.*CMakeFiles\//, "", $4); sub(/\.dir\/.*/, "", $4)
         s = $3; sub(/.*\//, "", s); cpu[s " " $4] += $1 + $2; all[s] += $1 + $2 }
       END { for (k in cpu) { split(k, p, " "); printf "%s %7.0f %s\n", p[1], cpu[k], p[2] }
             for (s in all) printf "%s %7.0f (all compiles)\n", s, all[s] }' "$log" |
    sort -k1,1 -k2,2nr | awk '$1 != last { n = 0; last = $1; print "" }
                               n++ < 11 { printf "%-11s %7s CPU-s  %s %s\n", $1, $2, $3, $4 }' >&2
else
  for b in build build-asan build-tsan build-fuzz build-run; do
    [ -f "$dir/$b/.ninja_log" ] || continue
    echo "longest steps in $dir/$b (wall s):" >&2
    awk 'NR > 1 { printf "%7.1f %s\n", ($2 - $1) / 1000, $4 }' "$dir/$b/.ninja_log" | sort -rn | head -10 >&2
  done
fi
