#!/bin/sh
# Builds the libFuzzer targets with clang and runs them side by side, each for the given
# number of seconds (default 20), starting from its corpus in fuzz/corpus/<target> when
# there is one. A target that finds a crash, leak, hang or sanitizer report fails the run
# and its log is shown.
set -eu
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-20}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
pids=""
for src in fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  work=build/fuzz/corpus-$name
  mkdir -p "$work"
  seeds=""
  [ -d "fuzz/corpus/$name" ] && seeds="fuzz/corpus/$name"
  echo "fuzzing $name for ${SECONDS_PER_TARGET}s"
  # A finding is written to build/fuzz/<target>-crash-..., whatever directory the target runs in.
  ( ASAN_OPTIONS=detect_leaks=1 build/fuzz/$name -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
      -artifact_prefix="$PWD/build/fuzz/$name-" \
      -rss_limit_mb=2048 -print_final_stats=0 "$work" $seeds >build/fuzz/$name.log 2>&1 \
    || { echo "fuzz target $name failed:"; tail -40 build/fuzz/$name.log; exit 1; } ) &
  pids="$pids $!"
done
failed=0
for pid in $pids; do
  wait "$pid" || failed=1
done
exit "$failed"
