#!/bin/sh
# Installs the built tree into a scratch prefix and checks that the installation registered
# its classes out of the box: with no setting changed, a program linking the installed
# libquillon gets that very file from DllPath (any letter case of the name) and the
# package version from VersionInfo. A staged install (DESTDIR) registers the final path in
# the staged registry file. Uninstalling removes the entries.
# Usage: run.sh BUILD_DIR
set -eu
BUILD_DIR=$1
SRC_DIR=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "host_registration: $*" >&2; exit 1; }
PREFIX=$WORK/prefix
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >"$WORK/install.txt"
version=$(sed -n 's/^#define QUILLON_VERSION_STRING "\(.*\)"$/\1/p' "$PREFIX/include/quillon/version.hpp")
LIBFILE=$(find "$PREFIX" -name "libquillon.so.$version" | head -1)
[ -n "$LIBFILE" ] || fail "no libquillon.so.$version installed"
HIVE=$PREFIX/var/lib/quillon/classes.reg
[ -f "$HIVE" ] || fail "the install wrote no $HIVE"

c++ -std=c++20 -o "$WORK/probe" "$SRC_DIR/main.cpp" -I"$PREFIX/include" -L"$(dirname "$LIBFILE")" -lquillon \
  "-Wl,-rpath,$(dirname "$LIBFILE")"
out=$(env -u QUILLON_CONFIG -u QUILLON_REGISTRY_FILE "$WORK/probe" quillon.address QUILLON.FORMVALIDATOR quillon.nosuch)
loaded=$(printf '%s\n' "$out" | sed -n 1p)
[ "$(readlink -f "$loaded")" = "$(readlink -f "$LIBFILE")" ] || fail "the probe loaded $loaded, not $LIBFILE"
expected=$(printf '%s\t%s' "$(readlink -f "$loaded")" "$version")
[ "$(printf '%s\n' "$out" | sed -n 2p)" = "$expected" ] || fail "quillon.address answered: $(printf '%s\n' "$out" | sed -n 2p)"
[ "$(printf '%s\n' "$out" | sed -n 3p)" = "$expected" ] || fail "QUILLON.FORMVALIDATOR answered: $(printf '%s\n' "$out" | sed -n 3p)"
[ "$(printf '%s\n' "$out" | sed -n 4p)" = "$(printf '\t')" ] || fail "an unregistered name answered: $(printf '%s\n' "$out" | sed -n 4p)"

# The installed tool lists the same from the installation's registry file.
"$PREFIX/bin/quillon-regsvr" list | grep -q "^quillon.address	{.*}	$LIBFILE	$version\$" ||
  fail "quillon-regsvr list does not show quillon.address: $("$PREFIX/bin/quillon-regsvr" list | head -3)"

# A staged install registers the final location in the staged file.
STAGE=$WORK/stage
DESTDIR=$STAGE cmake --install "$BUILD_DIR" --prefix /opt/quillon-test >/dev/null
env -u QUILLON_CONFIG "$BUILD_DIR/tools/quillon-regsvr/quillon-regsvr" --hive "$STAGE/opt/quillon-test/var/lib/quillon/classes.reg" list |
  grep -q "^quillon.address	{.*}	/opt/quillon-test/lib[^	]*/libquillon.so.$version	" || fail "the staged install registered another path"
[ ! -e /opt/quillon-test ] || fail "the staged install wrote outside DESTDIR"

# Uninstalling removes the entries but leaves the registry file.
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null
cmake --build "$BUILD_DIR" --target uninstall >"$WORK/uninstall.txt"
[ -f "$HIVE" ] || fail "uninstall removed the registry file"
if grep -qai "address" "$HIVE" || iconv -f UTF-16 -t UTF-8 "$HIVE" | grep -qi "quillon.address"; then
  fail "uninstall left the registration of quillon.address"
fi
