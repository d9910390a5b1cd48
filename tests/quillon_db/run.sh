#!/bin/sh
# The quillon-db tool end to end on a fresh embedded database: init (the one command that
# creates the file), seed, dicts, and its refusals and exit codes. Usage: run.sh path/to/quillon-db
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cs="Data Source=$dir/members.db"
fail() { echo "quillon-db test: $*" >&2; exit 1; }

# Only init creates a database file.
for command in seed dicts; do
  "$tool" $command "$cs" >"$dir/out" 2>&1; [ $? -eq 1 ] || fail "$command on a missing database must exit with 1"
  grep -q "does not exist" "$dir/out" || fail "$command does not say the database is missing: $(cat "$dir/out")"
  [ ! -e "$dir/members.db" ] || fail "$command created the database file"
done
"$tool" init "$cs" >"$dir/out" 2>&1 || fail "init failed: $(cat "$dir/out")"
"$tool" init "$cs" >"$dir/out" 2>&1; [ $? -eq 1 ] || fail "a second init must be refused with exit code 1"
grep -q "already holds quillon tables" "$dir/out" || fail "the refusal does not say why: $(cat "$dir/out")"
"$tool" seed "$cs" >"$dir/out" 2>&1 || fail "seed failed: $(cat "$dir/out")"

"$tool" dicts "$cs" >"$dir/dicts" 2>"$dir/err" || fail "dicts failed: $(cat "$dir/err")"
tab=$(printf '\t')
grep -qx "GeneralEmail1${tab}Email:" "$dir/dicts" || fail "DictShowText lacks GeneralEmail1"
grep -qx "GeneralAddress21${tab}\[/BLANK\]" "$dir/dicts" || fail "DictShowText lacks the blanked label"
grep -qx "globalTelNoDisp${tab}1" "$dir/dicts" || fail "DictWebConfig lacks globalTelNoDisp"
grep -q "^# DictWebConfig (" "$dir/dicts" || fail "no DictWebConfig section"

"$tool" frobnicate "$cs" >/dev/null 2>&1; [ $? -eq 2 ] || fail "an unknown command must exit with 2"
"$tool" dicts >/dev/null 2>&1; [ $? -eq 2 ] || fail "a missing connection string must exit with 2"
"$tool" dicts "Data Source=$dir/no/such/dir/x.db;pwd=Secret123" >"$dir/out" 2>&1; [ $? -eq 1 ] || fail "an unopenable database must exit with 1"
if grep -q Secret123 "$dir/out"; then fail "the password was printed: $(cat "$dir/out")"; fi
echo "quillon-db test: ok"
