#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer on the sample models.
#
# Without a display (DISPLAY unset) it runs the viewer on a private Xvfb
# instead, refines the first model once (key 'a'), saves a screenshot as a
# PNG, prints its path and stops the viewer and the X server again.
# BUILD_DIR (default: build) names the build directory.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
build_dir=${BUILD_DIR:-build}

packages=(build-essential cmake freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri libmimalloc-dev)
headless_packages=(xvfb xdotool imagemagick)
if [ -z "${DISPLAY:-}" ]; then packages+=("${headless_packages[@]}"); fi
./scripts/ensure-packages.sh "${packages[@]}"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DSQRT2_TESTS=OFF -DSQRT2_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target sqrt2-viewer
viewer=$(cd "$build_dir" && pwd)/viewer/sqrt2-viewer

if [ -n "${DISPLAY:-}" ]; then
  cd samples
  exec "$viewer"
fi

echo "DISPLAY is not set: running the viewer on a private X server (Xvfb) to take a screenshot."
work=$(mktemp -d)
screenshot=$(cd "$build_dir" && pwd)/sqrt2-viewer-screenshot.png
xvfb_pid=
viewer_pid=
stop_all() {
  if [ -n "$viewer_pid" ]; then kill "$viewer_pid" 2>/dev/null || true; wait "$viewer_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap stop_all EXIT

# Polls "$@" every 20 ms for up to 10 s; fails when it never succeeds.
wait_for() {
  local tries=500
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.02
  done
}
pixel_is() {  # x y "r,g,b"
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -q "($3)"
}
frame_hash() {
  import -window root -crop 960x640+0+0 -depth 8 rgb:- 2>/dev/null | md5sum
}

# -displayfd picks a free display and writes its number once the server is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for test -s "$work/display" || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

(cd samples && exec "$viewer") &
viewer_pid=$!
wait_for xdotool search --onlyvisible --name '^Sqrt\(2\) Subdivision$' >/dev/null ||
  { echo "The viewer window did not appear." >&2; exit 1; }
# The first frame is drawn once the grey background and the purple panel show.
wait_for pixel_is 955 635 "128,128,128" && wait_for pixel_is 275 145 "184,76,209" ||
  { echo "The viewer drew no frame." >&2; exit 1; }

# Keys go to the window under the pointer: the main view, outside the panel.
before=$(frame_hash)
xdotool mousemove 700 500 key a
changed() { [ "$(frame_hash)" != "$before" ]; }
wait_for changed || echo "The frame did not change after 'a' (no model in samples/?)."

import -window root -crop 960x640+0+0 +repage "$screenshot"
echo "Screenshot of the viewer after one subdivision step: $screenshot"
