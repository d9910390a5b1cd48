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
expect members.txt "| Dr | Jane Mary | J M | O'Neill | Jane | Dear Dr O'Neill | Dr J O'Neill |"
expect members.txt '| 5 Park Row | Wellington Street | Leeds | LS1 4DL | United Kingdom'
if [ "$fail" != 0 ]; then
  cat "$dir/utilities.txt" "$dir/members.txt" >&2
  exit 1
fi
