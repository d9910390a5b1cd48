#!/bin/sh
# Runs clang-tidy with the checks of .clang-tidy over the library's sources (not the tests),
# using the compile commands of the release build (cmake --preset release first).
set -eu
cd "$(dirname "$0")/.."
[ -f build/release/compile_commands.json ] || cmake --preset release >/dev/null
git ls-files 'src/*.cpp' | grep -v '_test\.cpp$' | grep -v '^src/testing/' |
  xargs -P "$(nproc)" -n 4 clang-tidy -p build/release --quiet 2>/dev/null
