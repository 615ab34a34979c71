#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test:
# the normal build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/ensure-packages.sh \
  build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri xvfb xauth libx11-dev libxtst-dev \
  clang libclang-rt-14-dev locales

jobs=$(nproc)

echo "== normal build"
rm -rf build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== sanitizer build"
rm -rf build-asan
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSQRT2_SANITIZE=ON -DSQRT2_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure

echo "== fuzzers"
./fuzz/run.sh
