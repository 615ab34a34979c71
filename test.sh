#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test, in the
# four configurations of CMakePresets.json: the normal build (build/), the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), every test that runs threads (ctest's label `threads`) under
# ThreadSanitizer (build-tsan/), and the fuzzers for a bounded time
# (build-fuzz/), and the Debian packages and `pip install .` the whole way in
# (build-packages/). Every phase runs even when an earlier one fails; the last
# line is the verdict:
# what passed, what failed, what was skipped and why, and the total time.
#   JOBS          parallel compile and test jobs (default: all cores)
#   FUZZ_SECONDS  time per fuzzer (default 30)
set -euo pipefail
cd "$(dirname "$0")"

source scripts/debian-packages.sh
./scripts/ensure-packages.sh "${build_packages[@]}" "${test_packages[@]}" "${fuzz_packages[@]}" \
  "${deb_packages[@]}" "${package_test_packages[@]}"

jobs=${JOBS:-$(nproc)}
results=$(mktemp)  # one line per failed or skipped test, from scripts/ctest-results.sh
trap 'rm -f "$results"' EXIT
passed_phases=()
failed_phases=()

# Runs the tests of a preset and notes the ones that failed or were skipped.
run_ctest() {  # PRESET BUILD_DIR LABEL
  local status=0
  ctest --preset "$1" -j "$jobs" --output-junit "$PWD/$2/ctest-results.xml" || status=$?
  if [ -f "$2/ctest-results.xml" ]; then scripts/ctest-results.sh "$3" "$2/ctest-results.xml" >>"$results"; fi
  return "$status"
}

normal_build() {
  rm -rf build
  cmake --preset default
  cmake --build --preset default -j "$jobs"
  run_ctest default build normal
}

# The environment the sanitizers run with (the first report aborts, leaks
# are looked for in every process, tests/lsan.supp) is attached to the tests
# by tests/CMakeLists.txt.
sanitizer_build() {
  rm -rf build-asan
  cmake --preset asan
  cmake --build --preset asan -j "$jobs"
  run_ctest asan build-asan sanitizer
}

# The loops of parallel/parallel.h on threads ThreadSanitizer sees: the preset
# tsan runs the tests labelled `threads` (tests/thread_labels.cmake says which);
# the first report fails the test.
thread_sanitizer_build() {
  rm -rf build-tsan
  cmake --preset tsan
  cmake --build --preset tsan -j "$jobs"
  run_ctest tsan build-tsan "thread sanitizer"
}

# Each fuzzer once over every fixture and sample, then for FUZZ_SECONDS (30
# by default) on a copy of them.
fuzzers() {
  rm -rf build-fuzz
  FUZZ_JOBS="$jobs" ./fuzz/run.sh
  run_ctest fuzz build-fuzz fuzz
}

# The whole way in (tests/debian/packages_test.sh), all in build-packages/:
# the Debian packages built and checked by lintian, installed into a Debian 12
# root of its own made by debootstrap, used there and purged, and
# `pip install .` into a virtual environment. It needs root; as another user
# it is skipped, with the reason.
packages() {
  rm -rf --one-file-system build-packages
  local status=0
  JOBS="$jobs" tests/debian/packages_test.sh build-packages || status=$?
  if [ "$status" -eq 77 ]; then
    printf 'packages\tskipped\tthe whole way in\tneeds root, for debootstrap and chroot\n' >>"$results"
    return 0
  fi
  return "$status"
}

phase() {  # NAME FUNCTION
  local start=$SECONDS status=0
  echo "== $1"
  set +e
  (set -e; "$2")
  status=$?
  set -e
  echo "== $1: $((SECONDS - start)) s"
  if [ "$status" -eq 0 ]; then passed_phases+=("$1"); else failed_phases+=("$1"); fi
}

phase "normal build" normal_build
phase "sanitizer build" sanitizer_build
phase "thread sanitizer build" thread_sanitizer_build
phase "fuzzers (${FUZZ_SECONDS:-30} s each)" fuzzers
phase "packages (a Debian 12 root of their own, pip install .)" packages

# The verdict, on one line.
joined() {  # "a" "b" "c" -> "a, b, c"
  local out=$1
  shift
  for item in "$@"; do out+=", $item"; done
  printf '%s' "$out"
}
# The failed or the skipped tests of $results; a test that failed or was
# skipped the same way in several builds is named once, with those builds.
tests_that() {  # failed | skipped
  awk -F'\t' -v kind="$1" '$2 == kind {
      key = $3 ($4 == "" ? "" : " (" $4 ")")
      if (key in builds) { builds[key] = builds[key] " and " $1; plural[key] = "s" }
      else { order[n++] = key; builds[key] = $1 }
    }
    END {
      for (i = 0; i < n; i++)
        printf "%s%s in the %s build%s", (i ? "; " : ""), order[i], builds[order[i]], plural[order[i]]
    }' "$results"
}
verdict=PASSED
[ ${#failed_phases[@]} -eq 0 ] || verdict=FAILED
line="== test.sh $verdict in $((SECONDS / 60)) min $((SECONDS % 60)) s."
if [ ${#passed_phases[@]} -gt 0 ]; then line+=" Passed: $(joined "${passed_phases[@]}")."; fi
if [ ${#failed_phases[@]} -gt 0 ]; then
  failures=$(tests_that failed)
  line+=" Failed: $(joined "${failed_phases[@]}")${failures:+ (tests: $failures)}."
fi
skips=$(tests_that skipped)
if [ -n "$skips" ]; then line+=" Skipped: $skips."; fi
echo "$line"
[ "$verdict" = PASSED ]
