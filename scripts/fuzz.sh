#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 20), starting from its corpus in fuzz/corpus/<target> when there is one.
set -eu
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-20}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
for src in fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  work=build/fuzz/corpus-$name
  mkdir -p "$work"
  seeds=""
  [ -d "fuzz/corpus/$name" ] && seeds="fuzz/corpus/$name"
  echo "fuzzing $name for ${SECONDS_PER_TARGET}s"
  ASAN_OPTIONS=detect_leaks=1 build/fuzz/$name -max_total_time="$SECONDS_PER_TARGET" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=0 "$work" $seeds 2>build/fuzz/$name.log || {
    tail -40 build/fuzz/$name.log; exit 1; }
done
