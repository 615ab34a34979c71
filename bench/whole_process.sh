#!/usr/bin/env bash
# Whole-process speed and peak memory of one refinement step, measured with
# public tools: sqrt2-subdivide against OpenMesh's command-line subdivider
# (sqrt(3), the triangle scheme closest to ours) on the same closed torus of
# 1,000,000 triangles. Each process reads the OFF file, refines once and
# writes an OFF file. Then the draw benchmark, when it is built.
#
#   bench/whole_process.sh [BUILD_DIR]      (default: build; built when missing)
#   RUNS=5 RINGS=1000 SEGMENTS=500 bench/whole_process.sh build
#
# Wall times come from hyperfine (mean of RUNS runs after one warm-up), peak
# memory from /usr/bin/time -v. The phases of sqrt2-subdivide are its own
# timings (SQRT2_SUBDIVIDE_TIMES=1); OpenMesh's tool prints only its step, so
# its read and write are taken as differences of whole processes:
#   read  = "-s 0 torus.off"                 (read only, no output named)
#   write = "-s 0 refined.off out.off" - "-s 0 refined.off"
#           (writing the refined mesh; refined.off is its own binary output)
#   step  = whole - read - write
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
runs=${RUNS:-5}
rings=${RINGS:-1000}
segments=${SEGMENTS:-500}

# The measuring tools, and what the build and the draw benchmark need.
"$root/scripts/ensure-packages.sh" hyperfine libopenmesh-apps time \
  build-essential cmake libbenchmark-dev freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri xvfb

tool=$build/tools/sqrt2-subdivide
make_torus=$build/bench/make_torus
draw_bench=$build/bench/draw_bench
if [ ! -x "$tool" ] || [ ! -x "$make_torus" ] || [ ! -x "$draw_bench" ]; then
  echo "== building sqrt2-subdivide, make_torus and draw_bench in $build" >&2
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSQRT2_TESTS=OFF >/dev/null
  cmake --build "$build" -j 4 --target sqrt2-subdivide make_torus draw_bench >/dev/null
fi
peer=$(command -v OpenMesh-commandlineSubdivider)

work=$(mktemp -d /tmp/sqrt2-whole-process-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$make_torus" "$rings" "$segments" triangles >torus.off
triangles=$(sed -n 2p torus.off | cut -d' ' -f2)
echo "== torus $rings x $segments: $(sed -n 2p torus.off | cut -d' ' -f1) vertices, $triangles triangles," \
  "$(du -m torus.off | cut -f1) MB of OFF text; $runs runs each" >&2
# OpenMesh's own output (binary OFF) feeds its write measurement.
"$peer" -s 1 torus.off refined.off >/dev/null

# Mean wall time in seconds of one command, by hyperfine.
mean_of() {
  local name=$1
  shift
  hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$name.csv" "$@" >&2
  awk -F, 'NR == 2 { print $2 }' "$name.csv"
}

# Peak resident memory in MB, by /usr/bin/time -v.
peak_mb_of() {
  /usr/bin/time -v "$@" >/dev/null 2>time.txt
  awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' time.txt
}

echo "== whole processes" >&2
ours_whole=$(mean_of ours_whole "$tool torus.off ours.off")
peer_whole=$(mean_of peer_whole "$peer -s 1 torus.off peer.off")

echo "== OpenMesh phases" >&2
peer_read=$(mean_of peer_read "$peer -s 0 torus.off")
peer_read_refined=$(mean_of peer_read_refined "$peer -s 0 refined.off")
peer_read_write_refined=$(mean_of peer_read_write_refined "$peer -s 0 refined.off copy.off")

echo "== sqrt2-subdivide phases" >&2
: >ours_phases.txt
for _ in $(seq "$runs"); do
  SQRT2_SUBDIVIDE_TIMES=1 "$tool" torus.off ours.off 2>>ours_phases.txt
done
# Lines look like "sqrt2-subdivide: read 0.6 s, step 1 1.2 s, write 0.5 s, total 2.3 s".
phase_mean() {
  sed -n "s/.*$1 \([0-9.]*\) s.*/\1/p" ours_phases.txt | awk '{ s += $1 } END { printf "%.3f", s / NR }'
}
ours_read=$(phase_mean "read")
ours_step=$(phase_mean "step 1")
ours_write=$(phase_mean "write")

echo "== peak memory" >&2
ours_peak=$(peak_mb_of "$tool" torus.off ours.off)
peer_peak=$(peak_mb_of "$peer" -s 1 torus.off peer.off)

awk -v ow="$ours_whole" -v pw="$peer_whole" -v pr="$peer_read" \
    -v prr="$peer_read_refined" -v prwr="$peer_read_write_refined" \
    -v or="$ours_read" -v os="$ours_step" -v owr="$ours_write" \
    -v omem="$ours_peak" -v pmem="$peer_peak" -v tri="$triangles" -v cores="$(nproc)" \
    -v osize="$(stat -c %s ours.off)" -v psize="$(stat -c %s peer.off)" '
BEGIN {
  pwr = prwr - prr; if (pwr < 0) pwr = 0
  ps = pw - pr - pwr
  printf "\nOne step on a closed torus of %d triangles (seconds, mean of the runs)\n\n", tri
  printf "| phase | sqrt2-subdivide | OpenMesh sqrt3 | ratio |\n|---|---|---|---|\n"
  printf "| read | %.3f | %.3f | %.2f |\n", or, pr, or / pr
  printf "| step | %.3f | %.3f | %.2f |\n", os, ps, os / ps
  printf "| write | %.3f | %.3f | %.2f |\n", owr, pwr, (pwr > 0 ? owr / pwr : 0)
  printf "| whole process | %.3f | %.3f | %.2f |\n", ow, pw, ow / pw
  printf "| peak memory (MB) | %d | %d | %.2f |\n", omem, pmem, omem / pmem
  printf "| output size (MB) | %.1f text | %.1f binary | |\n", osize / 1e6, psize / 1e6
  printf "\nTargets: whole process <= 0.25 x OpenMesh, measured %.2f x (%s); peak memory <= 0.8 x, measured %.2f x (%s)\n",
         ow / pw, (ow <= 0.25 * pw ? "met" : "not met"), omem / pmem, (omem <= 0.8 * pmem ? "met" : "not met")
  printf "%d cores\n", cores
}'

if [ -x "$draw_bench" ]; then
  echo
  echo "== draw_model of a 1,000,000-quad torus under Xvfb/llvmpipe"
  "$draw_bench" 2>&1 | grep -E '^BM_|ERROR' || true
fi
