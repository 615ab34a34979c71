#!/usr/bin/env bash
# Runs the viewer on a private X server (Xvfb) in a folder of models, refines
# the first model once (key 'a'; KEYS, when given, are sent instead, "" for
# none), saves a screenshot of the window as a PNG, prints its path and stops
# the viewer and the X server again.
#   scripts/headless-screenshot.sh VIEWER MODEL_FOLDER SCREENSHOT.png [KEYS]
set -euo pipefail
if [ $# -ne 3 ] && [ $# -ne 4 ]; then
  echo "usage: $0 VIEWER MODEL_FOLDER SCREENSHOT.png [KEYS]" >&2
  exit 2
fi
viewer=$(realpath "$1")
models=$2
screenshot=$(realpath -m "$3")
keys=${4-a}

work=$(mktemp -d)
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

(cd "$models" && exec "$viewer") &
viewer_pid=$!
wait_for xdotool search --onlyvisible --name '^Sqrt\(2\) Subdivision$' >/dev/null ||
  { echo "The viewer window did not appear." >&2; exit 1; }
# The first frame is drawn once the grey background and the purple panel show.
wait_for pixel_is 955 635 "128,128,128" && wait_for pixel_is 275 145 "184,76,209" ||
  { echo "The viewer drew no frame." >&2; exit 1; }

# Keys go to the window under the pointer: the main view, outside the panel.
if [ -n "$keys" ]; then
  before=$(frame_hash)
  # shellcheck disable=SC2086 # each key its own word
  xdotool mousemove 700 500 key $keys
  changed() { [ "$(frame_hash)" != "$before" ]; }
  wait_for changed || echo "The frame did not change after '$keys' (no model in $models?)."
fi

import -window root -crop 960x640+0+0 +repage "$screenshot"
echo "Screenshot of the viewer after the keys '$keys': $screenshot"
