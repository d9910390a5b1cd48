#!/bin/sh
# Counts the instructions of one call of a trivial member (a dictionary's Count) through the C
# interface and through the C++ Invoke under callgrind, which the machine's other work does not
# disturb, and prints both per call and their ratio (the C interface may add at most 1.2 x).
#
#   scripts/capi-callgrind.sh [--build-dir DIR] [--calls N] [--annotate]
#
# --build-dir  the release build holding capi_bench (default build/release)
# --calls      calls through each path (default 100000)
# --annotate   also print callgrind_annotate's per-line counts of src/capi/capi.cpp
set -eu
build= calls=100000 annotate=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$(cd "$2" && pwd); shift ;;
    --calls) calls=$2; shift ;;
    --annotate) annotate=1 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
build=${build:-build/release}
[ -x "$build/capi_bench" ] || { echo "no $build/capi_bench: build the release preset first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Only the two loops are counted: capi_bench --calls runs each path in a function of its own.
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*CountCalls*' \
  "$build/capi_bench" --calls="$calls" >/dev/null 2>&1
callgrind_annotate --inclusive=yes "$out" 2>/dev/null | python3 -c '
import re, sys
calls = int(sys.argv[1])
totals = {}
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+)\s.*\b(CppCountCalls|CCountCalls)\(", line)
    if m and m.group(2) not in totals:
        totals[m.group(2)] = int(m.group(1).replace(",", "")) / calls
if len(totals) != 2:
    sys.exit("callgrind counted neither loop: is capi_bench built with --calls?")
cpp, c = totals["CppCountCalls"], totals["CCountCalls"]
print(f"C++ Invoke        {cpp:7.1f} instructions per call")
print(f"C interface       {c:7.1f} instructions per call")
print(f"C interface / C++ {c / cpp:7.3f}  (target <= 1.2)")
' "$calls"
if [ "$annotate" = 1 ]; then
  callgrind_annotate --auto=yes --show-percs=no "$out" 2>/dev/null |
    awk '/^-- Auto-annotated source:/ { shown = ($0 ~ /src\/capi\/capi\.cpp/) } shown'
fi
