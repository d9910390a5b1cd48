#!/bin/sh
# Installs the built tree into a scratch prefix, then builds and runs an outside program
# against it with find_package(quillon) and, separately, with pkg-config (found at run time
# through the rpath the README gives, not LD_LIBRARY_PATH). Installs a second time over an
# edited settings file, which must be kept, then uninstalls.
# Usage: run.sh BUILD_DIR
set -eu
BUILD_DIR=$1
SRC_DIR=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "package_consumer: $*" >&2; exit 1; }
PREFIX=$WORK/prefix
CONF=$PREFIX/etc/quillon/quillon.conf
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >"$WORK/install1.txt"
[ -f "$CONF" ] || fail "the first install delivered no $CONF"
[ ! -e "$CONF.new" ] || fail "the first install wrote $CONF.new"

# The exported target carries C++20: the consumer's own CMakeLists sets no standard.
grep -q 'cxx_std_20' "$PREFIX"/lib*/cmake/quillon/quillonTargets.cmake || fail "quillonTargets.cmake lacks cxx_std_20"
cmake -S "$SRC_DIR" -B "$WORK/build" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build "$WORK/build" >/dev/null
LIBDIR=$(dirname "$(find "$PREFIX" -name 'libquillon.so' | head -1)")
version=$(sed -n 's/^#define QUILLON_VERSION_STRING "\(.*\)"$/\1/p' "$PREFIX/include/quillon/version.hpp")
[ -n "$version" ] || fail "the installed version.hpp holds no version"
# No QUILLON_CONFIG: the library reads the settings of its own installation.
out=$(env -u QUILLON_CONFIG LD_LIBRARY_PATH="$LIBDIR" "$WORK/build/consumer")
[ "$out" = "900150983cd24fb0d6963f7d28e17f72 $version abc" ] || fail "consumer printed: $out"
"$PREFIX/bin/quillon-db" --version | grep -qx "quillon-db $version" || fail "the installed quillon-db does not tell its version"

# pkg-config, with the library found through the rpath the README gives.
export PKG_CONFIG_PATH="$LIBDIR/pkgconfig"
c++ -o "$WORK/consumer-pc" "$SRC_DIR/main.cpp" $(pkg-config --cflags --libs quillon) \
  "-Wl,-rpath,$(pkg-config --variable=libdir quillon)"
env -u LD_LIBRARY_PATH QUILLON_CONFIG="$CONF" "$WORK/consumer-pc" >/dev/null || fail "the pkg-config build does not run"

# Uninstalling removes what was installed but keeps a settings file edited since.
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null
[ ! -e "$CONF.new" ] || fail "reinstalling over an unedited settings file wrote $CONF.new"
echo "# edited by the operator" >>"$CONF"
cp "$CONF" "$WORK/edited.conf"
cmake --build "$BUILD_DIR" --target uninstall >"$WORK/uninstall.txt"
[ ! -e "$LIBDIR/libquillon.so" ] || fail "uninstall left libquillon.so"
[ ! -e "$PREFIX/include/quillon/quillon.hpp" ] || fail "uninstall left the headers"
cmp -s "$CONF" "$WORK/edited.conf" || fail "uninstall removed the edited $CONF"

# Installing over the edited settings file keeps it and delivers the new one beside it.
cmake --install "$BUILD_DIR" --prefix "$PREFIX" >"$WORK/install2.txt"
cmp -s "$CONF" "$WORK/edited.conf" || fail "reinstalling overwrote the edited $CONF"
cmp -s "$CONF.new" "$SRC_DIR/../../etc/quillon.conf" || fail "reinstalling did not deliver $CONF.new"
grep -q "quillon.conf.new" "$WORK/install2.txt" || fail "the install output does not say where the new settings went"
