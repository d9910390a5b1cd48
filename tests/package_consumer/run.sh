#!/bin/sh
# Installs the built tree into a scratch prefix, then builds and runs an outside program
# against it with find_package(quillon) and, separately, with pkg-config.
set -eu
BUILD_DIR=$1
SRC_DIR=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cmake --install "$BUILD_DIR" --prefix "$WORK/prefix" >/dev/null
cmake -S "$SRC_DIR" -B "$WORK/build" -G Ninja -DCMAKE_PREFIX_PATH="$WORK/prefix" >/dev/null
cmake --build "$WORK/build" >/dev/null
LIBDIR=$(dirname "$(find "$WORK/prefix" -name 'libquillon.so' | head -1)")
LD_LIBRARY_PATH="$LIBDIR" QUILLON_CONFIG="$WORK/prefix/etc/quillon/quillon.conf" "$WORK/build/consumer"
PKG_CONFIG_PATH="$LIBDIR/pkgconfig" c++ -o "$WORK/consumer-pc" "$SRC_DIR/main.cpp" $(PKG_CONFIG_PATH="$LIBDIR/pkgconfig" pkg-config --cflags --libs quillon)
LD_LIBRARY_PATH="$LIBDIR" QUILLON_CONFIG="$WORK/prefix/etc/quillon/quillon.conf" "$WORK/consumer-pc"
