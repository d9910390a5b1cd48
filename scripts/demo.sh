#!/bin/sh
# The members area on this machine. Installs what is needed, builds quillon, creates and seeds
# the embedded demo database on the first run (build/demo/members.db, kept across runs), then
# serves the members area and prints the address to open; Ctrl-C stops the server.
#
#   scripts/demo.sh [--reset] [--port PORT]   --reset starts again from a fresh database;
#                                             PORT defaults to 8080 (0: any free port)
#   scripts/demo.sh --console                 the console walk-through instead: the utility
#                                             classes, then a member joining and editing an
#                                             address, on a fresh database of its own
#
# QUILLON_DEMO_BUILD names an existing build folder to use as it is (nothing is installed or
# built); QUILLON_DEMO_DATA the folder of the demo databases.
set -eu
cd "$(dirname "$0")/.."
reset=0
console=0
port=8080
while [ $# -gt 0 ]; do
  case $1 in
  --reset) reset=1 ;;
  --console) console=1 ;;
  --port)
    [ $# -ge 2 ] || { echo "demo.sh: --port needs a number" >&2; exit 2; }
    port=$2
    shift
    ;;
  -h | --help)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "demo.sh: unknown option $1 (see --help)" >&2
    exit 2
    ;;
  esac
  shift
done

build=${QUILLON_DEMO_BUILD:-}
if [ -z "$build" ]; then
  scripts/install-deps.sh
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)"
  build=build/release
fi
data=${QUILLON_DEMO_DATA:-$PWD/build/demo}
export QUILLON_CONFIG="${QUILLON_CONFIG:-$PWD/etc/quillon.conf}"
quillon_db=$build/tools/quillon-db/quillon-db
mkdir -p "$data"

# A new database made by quillon-db; a half-made one is removed again.
create() {
  rm -f "$1" "$1-wal" "$1-shm"
  if ! { "$quillon_db" init "Data Source=$1" >/dev/null && "$quillon_db" seed "Data Source=$1" >/dev/null; }; then
    rm -f "$1" "$1-wal" "$1-shm"
    echo "demo.sh: the demo database $1 could not be made" >&2
    exit 1
  fi
}

if [ "$console" = 1 ]; then
  create "$data/console.db"
  echo "== utility classes"
  "$build/examples/utilities_demo"
  echo "== members area"
  exec "$build/examples/members_demo" "Data Source=$data/console.db"
fi

file=$data/members.db
if [ "$reset" = 1 ] || [ ! -f "$file" ]; then
  echo "== creating the demo database $file"
  create "$file"
else
  echo "== using the demo database $file (scripts/demo.sh --reset starts again)"
fi
echo "== the members area: open the address below in a browser and sign in as a demo member; Ctrl-C stops it"
exec "$build/tools/quillon-members/quillon-members" --port "$port" "Data Source=$file"
