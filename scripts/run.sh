#!/usr/bin/env bash
# Builds the project and runs the application on the simulated device
# against the sample back end on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"
if [ -x build/app/kvt_device ]; then
  exec build/app/kvt_device --sample-backend "$@"
fi
echo "Built the platform layer and foundation services."
echo "The device program (build/app/kvt_device) will run the application on the sample back end once the application's screens are built."
