#!/bin/sh
# Builds every C++ snippet of README.md (its ```cpp blocks) against the installed package. A
# snippet without a main is a fragment: its #include lines stay at the top and the rest
# becomes the body of a main. The snippets are compiled and linked, not run.
# Usage: run.sh BUILD_DIR
set -eu
BUILD_DIR=$1
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >/dev/null
LIBDIR=$(dirname "$(find "$WORK/prefix" -name 'libquillon.so' | head -1)")
export PKG_CONFIG_PATH="$LIBDIR/pkgconfig"
# One file per block: snippet-1.txt, snippet-2.txt, ...
awk -v dir="$WORK" '
  /^```cpp[[:space:]]*$/ { n++; file = dir "/snippet-" n ".txt"; printf "" > file; inside = 1; next }
  /^```/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$ROOT/README.md"
count=$(find "$WORK" -maxdepth 1 -name 'snippet-*.txt' | wc -l)
[ "$count" -gt 0 ] || { echo "readme: README.md has no cpp blocks" >&2; exit 1; }
fail=0
for snippet in "$WORK"/snippet-*.txt; do
  src=${snippet%.txt}.cpp
  if grep -q 'int main(' "$snippet"; then
    cp "$snippet" "$src"
  else
    {
      grep '^#include' "$snippet" || true
      printf '#include <quillon/quillon.hpp>\n#include <cstdint>\n#include <string>\n#include <vector>\n'
      printf 'int main() {\n'
      grep -v '^#include' "$snippet"
      printf 'return 0;\n}\n'
    } >"$src"
  fi
  if ! c++ -Wall -Werror -Wno-unused-variable -o "${src%.cpp}" "$src" $(pkg-config --cflags --libs quillon) \
    >"$src.log" 2>&1; then
    echo "readme: README.md's C++ block $(basename "$snippet" .txt | sed 's/snippet-//') does not build:" >&2
    cat "$src" "$src.log" >&2
    fail=1
  fi
done
exit $fail
