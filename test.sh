#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test:
# the normal build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/ensure-packages.sh \
  build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev libopenmesh-dev libmimalloc-dev \
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri xvfb xauth libx11-dev libxtst-dev \
  clang libclang-rt-14-dev locales

jobs=$(nproc)

echo "== normal build"
rm -rf build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== sanitizer build"
# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer; the
# first report aborts the process that made it. Leaks are looked for in every
# process, the viewer's included; tests/lsan.supp names the GL stack's
# libraries whose blocks are dropped at exit.
phase_start=$SECONDS
rm -rf build-asan
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSQRT2_SANITIZE=ON -DSQRT2_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure
echo "== sanitizer build: $((SECONDS - phase_start)) s"

echo "== fuzzers"
# Each fuzzer for FUZZ_SECONDS (30 by default) on a copy of the seed corpus.
phase_start=$SECONDS
rm -rf build-fuzz
FUZZ_BUILD_DIR=build-fuzz FUZZ_JOBS="$jobs" ./fuzz/run.sh
echo "== fuzzers: $((SECONDS - phase_start)) s"
