#!/bin/sh
# Installs what is needed, builds quillon and runs the demo.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
QUILLON_CONFIG="$PWD/etc/quillon.conf" build/release/examples/utilities_demo
