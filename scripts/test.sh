#!/bin/sh
# Installs what is needed, builds and runs every test: the release build, then the
# AddressSanitizer+UndefinedBehaviorSanitizer and ThreadSanitizer builds, then each fuzz
# target for a bounded time. QUILLON_TEST_SANITIZERS=0 skips the sanitizer builds,
# QUILLON_FUZZ_SECONDS sets the time per fuzz target (default 30; the targets run side by side; 0 skips fuzzing).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
JOBS=$(nproc)

run_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$JOBS"
  ctest --preset "$1" -j "$JOBS"
}

run_preset release
if [ "${QUILLON_TEST_SANITIZERS:-1}" != 0 ]; then
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_preset asan
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp" run_preset tsan
fi
FUZZ_SECONDS=${QUILLON_FUZZ_SECONDS:-30}
if [ "$FUZZ_SECONDS" != 0 ] && ls fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  scripts/fuzz.sh "$FUZZ_SECONDS"
fi
echo "quillon: all tests passed"
