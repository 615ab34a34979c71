#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang) and runs them at
# once, each for a bounded time on a scratch copy of the seed corpus (the
# small fixtures and samples). Fails when a fuzzer finds a crash, a leak, a timeout or an
# over-large allocation; it then prints the log's end and the input that did
# it, and copies that input to /tmp/, from where it belongs in tests/data/ as
# a regression fixture.
#   FUZZ_BUILD_DIR  build folder (default build-fuzz, the preset's)
#   FUZZ_SECONDS    time per fuzzer (default 30)
#   FUZZ_JOBS       parallel compile jobs (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}

cmake --preset fuzz -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j "${FUZZ_JOBS:-4}" --target fuzzers
# the fuzzers fuzz/CMakeLists.txt names
mapfile -t fuzzer_names <"$build_dir/fuzz/fuzzers.txt"

scratch=$(mktemp -d /tmp/sqrt2-fuzz-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# One fuzzer on its own corpus; its exit status in $scratch/FUZZER/code.
fuzz_one() {  # FUZZER
  local fuzzer=$1
  local corpus=$scratch/$fuzzer/corpus
  local artifacts=$scratch/$fuzzer/artifacts
  mkdir -p "$corpus" "$artifacts"
  cp tests/data/*.off samples/*.off "$corpus/"
  for seed in tests/data/lenient/*.off; do cp "$seed" "$corpus/lenient_$(basename "$seed")"; done
  for seed in tests/data/check/*.off; do cp "$seed" "$corpus/check_$(basename "$seed")"; done
  # A binary triangle, big-endian: counts 3 1 0, (0 0 0) (1 0 0) (0 1 0), 3 0 1 2, no colours.
  local z='\0\0\0\0' one='\x3f\x80\0\0'
  printf "OFF BINARY\n\0\0\0\3\0\0\0\1$z$z$z$z$one$z$z$z$one$z\0\0\0\3$z\0\0\0\1\0\0\0\2$z" \
    >"$corpus/binary_triangle.off"
  # The same without the face's colour count, as OpenMesh writes it.
  printf "OFF BINARY\n\0\0\0\3\0\0\0\1$z$z$z$z$one$z$z$z$one$z\0\0\0\3$z\0\0\0\1\0\0\0\2" \
    >"$corpus/binary_triangle_without_colour_count.off"
  # A quad with vertex and face colours, for the kept colours.
  printf 'COFF\n4 1\n0 0 0 255 0 0\n1 0 0 0 255 0\n1 1 0 0 0 255\n0 1 0 255 255 255\n4 0 1 2 3 10 20 30\n' \
    >"$corpus/coloured_quad.off"
  local code=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build_dir/fuzz/$fuzzer" "$corpus" -dict=fuzz/off.dict -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=8192 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 >"$scratch/$fuzzer/log" 2>&1 || code=$?
  echo "$code" >"$scratch/$fuzzer/code"
}

# The fuzzers run at the same time, each on one core; their reports follow
# in the order of fuzzers.txt.
echo "-- ${fuzzer_names[*]}: ${seconds} s each, at once"
for fuzzer in "${fuzzer_names[@]}"; do fuzz_one "$fuzzer" & done
wait
status=0
for fuzzer in "${fuzzer_names[@]}"; do
  artifacts=$scratch/$fuzzer/artifacts
  log=$scratch/$fuzzer/log
  code=$(cat "$scratch/$fuzzer/code" 2>/dev/null || echo 1)
  echo "-- $fuzzer"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  echo "   runs ${runs:-?}, ${speed:-?} exec/s, ${coverage:-cov: ?}"
  if [ "$code" -ne 0 ]; then
    status=1
    echo "   FAILED (exit $code): the log's end and the input that did it:"
    tail -n 40 "$log"
    for input in "$artifacts"/*; do
      [ -e "$input" ] || continue
      kept=/tmp/$(basename "$input")-$fuzzer
      cp "$input" "$kept"
      echo "   $kept  (add to tests/data/ as a regression fixture)"
      od -c "$input" | head -n 20
    done
  fi
done
exit $status
