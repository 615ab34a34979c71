#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer on the sample models.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/ensure-packages.sh build-essential cmake freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSQRT2_TESTS=OFF -DSQRT2_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)"
echo "Built the model and subdivision libraries; the viewer comes next."
