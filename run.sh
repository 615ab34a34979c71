#!/usr/bin/env bash
# Installs what is missing, builds (the Release build in build/, the same that
# ./test.sh makes first), and starts the viewer on the sample models.
#
# Without a display (DISPLAY unset) it runs scripts/headless-screenshot.sh
# instead: the viewer on a private X server, one subdivision step, a
# screenshot saved as sqrt2-viewer-screenshot.png in this folder.
set -euo pipefail
cd "$(dirname "$0")"

source scripts/debian-packages.sh
packages=("${build_packages[@]}")
if [ -z "${DISPLAY:-}" ]; then packages+=("${screenshot_packages[@]}"); fi
./scripts/ensure-packages.sh "${packages[@]}"

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

if [ -n "${DISPLAY:-}" ]; then
  cd samples
  exec ../build/viewer/sqrt2-viewer
fi
echo "DISPLAY is not set: running the viewer on a private X server (Xvfb) to take a screenshot."
exec ./scripts/headless-screenshot.sh build/viewer/sqrt2-viewer samples sqrt2-viewer-screenshot.png
