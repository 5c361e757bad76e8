#!/usr/bin/env bash
# Compiler launcher for scripts/build-cost.sh: runs the compile and appends
# its CPU seconds (user, system), build folder and object file to
# $KVT_TU_LOG, so the cost can be added up per target.
out=?
prev=
for a in "$@"; do
  [ "$prev" = -o ] && out=$a
  prev=$a
done
exec /usr/bin/time -a -o "$KVT_TU_LOG" -f "%U %S $PWD $out" "$@"
