#!/bin/sh
# Runs the README's main command, scripts/demo.sh, on the build it is given and a data folder
# of its own: the console walk-through answers as the pages expect; the served members area
# comes up on a free port, keeps its database across runs, and --reset starts it again.
# Usage: run.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/members/server.sh"
export QUILLON_DEMO_BUILD="$build" QUILLON_DEMO_DATA="$dir/data"
demo="$root/scripts/demo.sh"
fail=0
expect() {
  if ! grep -qF -- "$2" "$dir/$1"; then
    echo "demo: $1 lacks: $2" >&2
    fail=1
  fi
}

"$demo" --console >"$dir/console.txt"
expect console.txt 'quillon.cMD5.md5 -> d2e3083420929d8bfae81f58fa4594cb'
expect console.txt 'quillon.cccheck.fCheckCC -> True'
expect console.txt 'quillon.RegEx.TestRegExp failed: 5:'
expect console.txt 'forenames cut to "Jane"'
expect console.txt 'AmmendLocation -> -1, LastError: |Town is a mandatory field.'
expect console.txt "LastSql: INSERT INTO member (individual_ref, account_name) VALUES (5,'Dr J O''Neill')"
expect console.txt "address2 = 'Wellington Street'"
expect console.txt "postcode = 'LS1 4DL', country = 'United Kingdom'"
expect console.txt "GetSalutationName -> Dear Dr O'Neill"
expect console.txt "GetLabelName -> Dr J O'Neill"

db="Data Source=$dir/data/members.db"
town() { "$build/tools/quillon-db/quillon-db" query --no-header "$db" "SELECT town FROM location WHERE location_ref = 1"; }

# serve NAME [OPTIONS]: runs the served demo until it listens, checks that it answers, stops
# it with SIGINT (Ctrl-C) and expects a clean exit.
serve() {
  name=$1
  shift
  "$demo" --port 0 "$@" >"$dir/$name.txt" 2>"$dir/$name.log" &
  pid=$!
  port=$(listening_port "$dir/$name.txt")
  if [ -z "$port" ]; then
    echo "demo: $name: the members area did not come up" >&2
    cat "$dir/$name.txt" "$dir/$name.log" >&2
    exit 1
  fi
  curl -s --max-time 10 "http://127.0.0.1:$port/signin" >"$dir/$name.html"
  expect "$name.html" '<option value="1">Mr J P Smith</option>'
  kill -INT "$pid"
  rc=0
  wait "$pid" || rc=$?
  pid=""
  [ "$rc" = 0 ] || { echo "demo: $name: the server ended with $rc after Ctrl-C" >&2; fail=1; }
}

serve first
expect first.txt "== creating the demo database $dir/data/members.db"
"$build/tools/quillon-db/quillon-db" dicts "$db" >"$dir/dicts.txt"
expect dicts.txt '# DictWebConfig'
[ "$(town)" = "Leeds" ] || { echo "demo: the first run did not seed the database" >&2; fail=1; }
"$build/tools/quillon-db/quillon-db" query "$db" "UPDATE location SET town = 'Otley' WHERE location_ref = 1" >/dev/null
serve second
expect second.txt "== using the demo database $dir/data/members.db"
[ "$(town)" = "Otley" ] || { echo "demo: the second run did not keep the database" >&2; fail=1; }
serve reset --reset
expect reset.txt "== creating the demo database $dir/data/members.db"
[ "$(town)" = "Leeds" ] || { echo "demo: --reset did not start again" >&2; fail=1; }

# Every tool tells its version, the one of the library it was built with.
version=$(sed -n 's/^#define QUILLON_VERSION_STRING "\(.*\)"$/\1/p' "$build/include/quillon/version.hpp")
[ -n "$version" ] || { echo "demo: no version in $build/include/quillon/version.hpp" >&2; exit 1; }
"$build/tools/quillon-db/quillon-db" --version >"$dir/version.txt"
"$build/tools/quillon-members/quillon-members" --version >>"$dir/version.txt"
"$build/examples/members_demo" --version >>"$dir/version.txt"
expect version.txt "quillon-db $version"
expect version.txt "quillon-members $version"
expect version.txt "members_demo $version"
if [ "$fail" != 0 ]; then
  cat "$dir/console.txt" >&2
  exit 1
fi
