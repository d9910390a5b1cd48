#!/bin/sh
# Installs what is needed, builds quillon, creates a fresh embedded demo database with
# quillon-db and runs the demos: the utility classes, then a member joining and editing an
# address through the pages' calls.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
export QUILLON_CONFIG="$PWD/etc/quillon.conf"
mkdir -p build/demo
rm -f build/demo/members.db build/demo/members.db-wal build/demo/members.db-shm
DB="Data Source=$PWD/build/demo/members.db"
build/release/tools/quillon-db/quillon-db init "$DB"
build/release/tools/quillon-db/quillon-db seed "$DB"
echo "== utility classes"
build/release/examples/utilities_demo
echo "== members area"
build/release/examples/members_demo "$DB"
