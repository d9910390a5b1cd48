#!/bin/sh
# Builds examples/ as an outside project against the installed package (a scratch prefix)
# and runs both examples there, the members demo on a database the installed quillon-db
# made. Usage: run.sh BUILD_DIR
set -eu
BUILD_DIR=$1
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "examples: $*" >&2; exit 1; }
PREFIX=$WORK/prefix
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null
cmake -S "$ROOT/examples" -B "$WORK/build" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build "$WORK/build" >/dev/null
export QUILLON_CONFIG="$PREFIX/etc/quillon/quillon.conf"
LIBDIR=$(dirname "$(find "$PREFIX" -name 'libquillon.so' | head -1)")
export LD_LIBRARY_PATH="$LIBDIR"
db="Data Source=$WORK/members.db"
"$PREFIX/bin/quillon-db" init "$db" >/dev/null
"$PREFIX/bin/quillon-db" seed "$db" >/dev/null
"$WORK/build/utilities_demo" >"$WORK/utilities.txt" || fail "utilities_demo failed"
grep -qF 'quillon.cMD5.md5 -> d2e3083420929d8bfae81f58fa4594cb' "$WORK/utilities.txt" || fail "utilities_demo: $(cat "$WORK/utilities.txt")"
"$WORK/build/members_demo" "$db" >"$WORK/members.txt" || fail "members_demo failed"
grep -qF "GetLabelName -> Dr J O'Neill" "$WORK/members.txt" || fail "members_demo: $(cat "$WORK/members.txt")"
# The members area's server is installed beside quillon-db.
"$PREFIX/bin/quillon-members" --version | grep -qF "quillon-members " || fail "quillon-members is not installed"
