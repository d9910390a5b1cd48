#!/bin/sh
# Builds the release configuration and runs every benchmark in bench/. Each program prints
# its ratios against a reference run in the same process after Google Benchmark's table.
#
#   scripts/bench.sh [--table] [--quick] [--build-dir DIR] [--out DIR] [BENCHMARK ARGUMENTS...]
#
# --table     print one table of every figure (benchmark, what is compared, figure, target,
#             met) instead of each program's output, which goes to bench-output.txt; the
#             table is also written to bench-table.md (both in the --out folder, default the
#             build folder). Fails when a program fails, records no figure, or a figure could
#             not be computed ("not run").
# --quick     a smoke run: shorter minimum times and fewer Python calls; figures are noisy.
# --build-dir use the programs already built in DIR instead of building build/release.
# --out       the folder for --table's files (made if missing).
# Other arguments go to every benchmark (e.g. --benchmark_min_time=2).
set -eu
table=0 quick=0 build= out=
while [ $# -gt 0 ]; do
  case "$1" in
    --table) table=1 ;;
    --quick) quick=1 ;;
    --build-dir) build=$(cd "$2" && pwd); shift ;;
    --out) mkdir -p "$2" && out=$(cd "$2" && pwd); shift ;;
    *) break ;;
  esac
  shift
done
cd "$(dirname "$0")/.."
if [ -z "$build" ]; then
  build=build/release
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)"
fi
out=${out:-$build}
[ "$quick" = 1 ] && set -- --benchmark_min_time=0.02 "$@"
pyquick=
[ "$quick" = 1 ] && pyquick=--quick

records=$(mktemp)
trap 'rm -f "$records"' EXIT
export QUILLON_BENCH_TABLE="$records"
programs=
run() {  # name, command...
  name=$1
  shift
  programs="$programs $name"
  if [ "$table" = 1 ]; then
    echo "== $name" >&2
    { echo "== $name"; "$@"; } >>"$out/bench-output.txt" 2>&1 || {
      echo "$name failed; its output is in $out/bench-output.txt" >&2
      exit 1
    }
  else
    echo "== $name"
    "$@"
  fi
}
[ "$table" = 1 ] && : >"$out/bench-output.txt"
for src in bench/*_bench.cpp; do
  name=$(basename "$src" .cpp)
  run "$name" "$build/$name" "$@"
done
# The Python package's calls against capi_bench's C++ runs.
if [ -f bench/python_call_bench.py ]; then
  run python_call_bench python3 bench/python_call_bench.py $pyquick "$build"
fi
[ "$table" = 1 ] || exit 0

python3 - "$records" "$out/bench-table.md" $programs <<'PY'
import sys

records, out, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
header = ["benchmark", "what (measured / reference)", "figure", "target", "met"]
rows = [line.rstrip("\n").split("\t") for line in open(records, encoding="utf-8") if line.strip()]
widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
lines = ["| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |" for r in [header] + rows]
lines.insert(1, "|" + "|".join("-" * (w + 2) for w in widths) + "|")
text = "\n".join(lines) + "\n"
sys.stdout.write(text)
open(out, "w", encoding="utf-8").write(text)
met = [r[4] for r in rows]
print(f"\n{len(rows)} figures: {met.count('yes')} targets met, {met.count('no')} missed, "
      f"{sum(r[3] == 'for information' for r in rows)} for information.")
problems = [f"{p} recorded no figure" for p in programs if not any(r[0] == p for r in rows)]
problems += [f"{r[0]}: {r[1]} not run" for r in rows if r[2] == "not run"]
for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
