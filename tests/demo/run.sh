#!/bin/sh
# Runs what the README's demo command runs, against a database in a temporary folder, and
# checks that the tool and both demos succeed and answer as the pages expect.
# Usage: run.sh BUILD_DIR
set -eu
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
db="Data Source=$dir/members.db"
"$build/tools/quillon-db/quillon-db" init "$db" >/dev/null
"$build/tools/quillon-db/quillon-db" seed "$db" >/dev/null
"$build/tools/quillon-db/quillon-db" dicts "$db" >"$dir/dicts.txt"
grep -q '^# DictWebConfig' "$dir/dicts.txt"
"$build/examples/utilities_demo" >"$dir/utilities.txt"
"$build/examples/members_demo" "$db" >"$dir/members.txt"
fail=0
expect() {
  if ! grep -qF -- "$2" "$dir/$1"; then
    echo "demo: $1 lacks: $2" >&2
    fail=1
  fi
}
expect utilities.txt 'quillon.cMD5.md5 -> d2e3083420929d8bfae81f58fa4594cb'
expect utilities.txt 'quillon.cccheck.fCheckCC -> True'
expect utilities.txt 'quillon.RegEx.TestRegExp failed: 5:'
expect members.txt 'forenames cut to "Jane"'
expect members.txt 'AmmendLocation -> -1, LastError: |Town is a mandatory field.'
expect members.txt "LastSql: INSERT INTO member (individual_ref, account_name) VALUES (5,'Dr J O''Neill')"
expect members.txt "address2 = 'Wellington Street'"
expect members.txt "postcode = 'LS1 4DL', country = 'United Kingdom'"
expect members.txt "GetSalutationName -> Dear Dr O'Neill"
expect members.txt "GetLabelName -> Dr J O'Neill"
# Every tool tells its version, the one of the library it was built with.
version=$(sed -n 's/^#define QUILLON_VERSION_STRING "\(.*\)"$/\1/p' "$build/include/quillon/version.hpp")
[ -n "$version" ] || { echo "demo: no version in $build/include/quillon/version.hpp" >&2; exit 1; }
"$build/tools/quillon-db/quillon-db" --version >"$dir/version.txt"
"$build/examples/members_demo" --version >>"$dir/version.txt"
expect version.txt "quillon-db $version"
expect version.txt "members_demo $version"
if [ "$fail" != 0 ]; then
  cat "$dir/utilities.txt" "$dir/members.txt" >&2
  exit 1
fi
