#!/usr/bin/env bash
# Builds the project and runs the application on the simulated device
# against the embedded sample back end, with the sample script of user
# actions; the device program names the folder of screenshots and the
# device log at the end. Extra options go to the device program
# (build/app/kvt --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"
exec build/app/kvt --clock manual --script app/scripts/sample.txt "$@"
