#!/usr/bin/env bash
# Draws the README's pictures again from today's run: plays the sample
# script headless on the manual clock on a phone and on a tablet, each on a
# new sandbox of its own, then writes every picture the README shows,
# docs/screenshots/<screenshot>-<phone|tablet>.png, from that device's
# screenshot of that name: a half of the phone's size, a quarter of the
# tablet's. The suite's sample runs fail when a picture is no longer what
# this draws (tests/app/sample_run_test.cc). Look at each before committing.
# KVT_BUILD_DIR picks the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=${KVT_BUILD_DIR:-build}
# Configured as the run command configures, so the folders are shared.
cmake -S . -B "$dir" -G Ninja -DKVT_UNITY_BATCH_SIZE=0 -DKVT_DEBUG_INFO=lines
cmake --build "$dir" -j "$(nproc)" --target kvt draw_readme_pictures
runs=$(mktemp -d "${TMPDIR:-/tmp}/kvt-readme-pictures.XXXXXX")
for device in phone tablet; do
  if ! "$dir/app/kvt" --clock manual --script app/scripts/sample.txt --device "$device" \
      --sandbox "$runs/$device-sandbox" --screenshots "$runs/$device" > "$runs/$device.log" 2>&1; then
    tail -n 20 "$runs/$device.log" >&2
    echo "readme-pictures: the $device run failed; its log, screenshots and sandbox are in $runs" >&2
    exit 1
  fi
done
"$dir/tests/app/draw_readme_pictures" README.md "$runs/phone" "$runs/tablet"
rm -rf "$runs"
