#!/bin/sh
# Builds the release configuration and runs every benchmark in bench/. Each program prints
# its ratios against a reference run in the same process after Google Benchmark's table.
# Extra arguments go to every benchmark (e.g. --benchmark_min_time=2s).
set -eu
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
for src in bench/*_bench.cpp; do
  name=$(basename "$src" .cpp)
  echo "== $name"
  "build/release/$name" "$@"
done
# The Python package's calls against capi_bench's C++ runs.
if [ -f bench/python_call_bench.py ]; then
  echo "== python_call_bench"
  python3 bench/python_call_bench.py build/release
fi
