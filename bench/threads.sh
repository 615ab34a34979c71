#!/usr/bin/env bash
# The batch tool on 1, 2, 4, 8 and all threads against OpenMesh's
# command-line subdivider (-s 1), whole processes, on closed tori of 100,000,
# 1,000,000 and 10,000,000 triangles generated here (the largest is 360 MB of
# text and is not kept). Prints one table row per mesh and thread count: the
# mean wall time (hyperfine), the time per output face, the tool's phases
# (SQRT2_SUBDIVIDE_TIMES=1, one run) and the peak memory (/usr/bin/time -v).
#
#   bench/threads.sh [BUILD_DIR]     (default: build; needs sqrt2-subdivide and make_torus)
#   RUNS=5 SIZES="250x200 1000x500 2500x2000" bench/threads.sh build
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && cd "${1:-build}" && pwd)
runs=${RUNS:-5}
sizes=${SIZES:-"250x200 1000x500 2500x2000"}
"$root/scripts/ensure-packages.sh" hyperfine libopenmesh-apps time
tool=$build/tools/sqrt2-subdivide
peer=$(command -v OpenMesh-commandlineSubdivider)
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mean_of() {  # COMMAND -> mean seconds
  hyperfine --style none --warmup 1 --runs "$runs" --export-csv run.csv "$1" >/dev/null 2>&1
  awk -F, 'NR == 2 { print $2 }' run.csv
}
peak_mb_of() {  # COMMAND... -> peak resident MB
  /usr/bin/time -v "$@" >/dev/null 2>time.txt
  awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' time.txt
}

echo "cores: $cores, load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| faces | threads | whole process | per output face | phases (read, step, write) | peak memory |"
echo "|---|---|---|---|---|---|"
for size in $sizes; do
  "$build/bench/make_torus" "${size%x*}" "${size#*x}" triangles >torus.off
  faces=$(awk 'NR == 2 { print $2 }' torus.off)
  output_faces=$((faces * 3 / 2))  # every edge of a closed triangle mesh gives a quad
  for threads in 1 2 4 8 "$cores"; do
    whole=$(mean_of "$tool -j $threads torus.off out.off")
    phases=$(SQRT2_SUBDIVIDE_TIMES=1 "$tool" -j "$threads" torus.off out.off 2>&1 |
             sed -e 's/^sqrt2-subdivide: //' -e 's/, total.*//')
    peak=$(peak_mb_of "$tool" -j "$threads" torus.off out.off)
    awk -v f="$faces" -v t="$threads" -v w="$whole" -v of="$output_faces" -v p="$phases" -v m="$peak" \
      'BEGIN { printf "| %d | %s | %.3f s | %.0f ns | %s | %d MB |\n", f, t, w, w * 1e9 / of, p, m }'
  done
  whole=$(mean_of "$peer -s 1 torus.off peer.off")
  peak=$(peak_mb_of "$peer" -s 1 torus.off peer.off)
  awk -v f="$faces" -v w="$whole" -v m="$peak" \
    'BEGIN { printf "| %d | OpenMesh -s 1 | %.3f s | | | %d MB |\n", f, w, m }'
done
