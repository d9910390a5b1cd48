#!/bin/sh
# The quillon-db tool end to end on a fresh embedded database: init (the one command that
# creates a database), seed, dicts, query and check, their refusals and exit codes; query and
# the refusals also through the SQLite ODBC driver when it is registered as "SQLite3".
# Usage: run.sh path/to/quillon-db
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cs="Data Source=$dir/members.db"
odbc_cs="Driver=SQLite3;Database=$dir/members.db"
fail() { echo "quillon-db test: $*" >&2; exit 1; }
tab=$(printf '\t')
# Dates are written in the regional settings; the test fixes them.
QUILLON_SHORT_DATE=dd/mm/yyyy
export QUILLON_SHORT_DATE
odbc=no
if command -v odbcinst >/dev/null 2>&1 && odbcinst -q -d 2>/dev/null | grep -qx '\[SQLite3\]'; then
  odbc=yes
else
  echo "quillon-db test: the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc); its cases are skipped"
fi

# A refused command creates nothing: only init makes a database, and only an embedded one.
# Columns: command, connection string, exit code, text of the message.
while IFS='|' read -r command target want text; do
  case $target in Driver=*) [ $odbc = yes ] || continue ;; esac
  "$tool" "$command" "$target" </dev/null >"$dir/out" 2>&1
  rc=$?
  [ $rc -eq "$want" ] || fail "$command on a missing $target exited with $rc, not $want: $(cat "$dir/out")"
  grep -q "$text" "$dir/out" || fail "$command on a missing $target does not say \"$text\": $(cat "$dir/out")"
  [ ! -e "$dir/members.db" ] || fail "$command on $target created the database file"
done <<EOF
seed|$cs|1|does not exist
dicts|$cs|1|does not exist
query|$cs|1|does not exist
check|$cs|1|does not exist
init|$odbc_cs|1|does not exist
seed|$odbc_cs|1|does not exist
dicts|$odbc_cs|1|does not exist
query|$odbc_cs|1|does not exist
check|$odbc_cs|2|check is for the embedded database
EOF

"$tool" init "$cs" >"$dir/out" 2>&1 || fail "init failed: $(cat "$dir/out")"
"$tool" init "$cs" >"$dir/out" 2>&1; [ $? -eq 1 ] || fail "a second init must be refused with exit code 1"
grep -q "already holds quillon tables" "$dir/out" || fail "the refusal does not say why: $(cat "$dir/out")"
"$tool" seed "$cs" >"$dir/out" 2>&1 || fail "seed failed: $(cat "$dir/out")"

"$tool" dicts "$cs" >"$dir/dicts" 2>"$dir/err" || fail "dicts failed: $(cat "$dir/err")"
grep -qx "GeneralEmail1${tab}Email:" "$dir/dicts" || fail "DictShowText lacks GeneralEmail1"
grep -qx "GeneralAddress21${tab}\[/BLANK\]" "$dir/dicts" || fail "DictShowText lacks the blanked label"
grep -qx "globalTelNoDisp${tab}1" "$dir/dicts" || fail "DictWebConfig lacks globalTelNoDisp"
grep -q "^# DictWebConfig (" "$dir/dicts" || fail "no DictWebConfig section"

# query: a batch without a result set prints nothing.
"$tool" query "$cs" "CREATE TABLE sample (n int, d datetime, f bit, t varchar(50), z varchar(10))
INSERT INTO sample VALUES (42, '20240115', 1, 'a' + char(9) + 'b' + char(10) + 'c\\d' + char(13), NULL)
INSERT INTO sample VALUES (-7, '20241231', 0, 'plain', 'x')" >"$dir/out" 2>"$dir/err" ||
  fail "the batch creating the sample failed: $(cat "$dir/err")"
[ ! -s "$dir/out" ] || fail "a batch without a result set printed: $(cat "$dir/out")"

# The rows as GetSingleValue reads the values, tab-separated and escaped.
sample_sql="SELECT n, d, f, t, z FROM sample ORDER BY n DESC"
header="n${tab}d${tab}f${tab}t${tab}z"
row1="42${tab}15/01/2024${tab}True${tab}a\\tb\\nc\\\\d\\r${tab}NULL"
row2="-7${tab}31/12/2024${tab}False${tab}plain${tab}x"
printf '%s\n%s\n%s\n' "$header" "$row1" "$row2" >"$dir/sample"
printf '%s\n%s\n' "$row1" "$row2" >"$dir/sample-rows"
printf 'b\n2\n' >"$dir/last"
printf '2024-01-15\n' >"$dir/iso"
# Columns: how the batch is given (arg or stdin), option, SQL, expected output, what.
while IFS='|' read -r how option sql expected what; do
  set -- "$tool" query
  [ -z "$option" ] || set -- "$@" "$option"
  set -- "$@" "$cs"
  if [ "$how" = arg ]; then
    "$@" "$sql" >"$dir/out" 2>"$dir/err" </dev/null
  else
    printf '%s' "$sql" | "$@" >"$dir/out" 2>"$dir/err"
  fi
  [ $? -eq 0 ] || fail "query ($what) failed: $(cat "$dir/err")"
  cmp -s "$dir/out" "$dir/$expected" || fail "query ($what) printed: $(cat "$dir/out")"
done <<EOF
arg||$sample_sql|sample|from the argument
stdin||$sample_sql|sample|from standard input
arg|--no-header|$sample_sql|sample-rows|without the header
stdin|--no-header|$sample_sql|sample-rows|from standard input without the header
arg||SELECT 1 AS a; SELECT 2 AS b|last|the last of two result sets
EOF
QUILLON_SHORT_DATE=yyyy-mm-dd "$tool" query --no-header "$cs" "SELECT d FROM sample WHERE n = 42" >"$dir/out" 2>&1
cmp -s "$dir/out" "$dir/iso" || fail "a date is not written in the regional settings: $(cat "$dir/out")"

# A failing batch: exit 1, the numbered error on standard error, nothing on standard output.
"$tool" query "$cs" "SELECT n FROM sample
SELECT n FROM no_such_table" >"$dir/out" 2>"$dir/err"
[ $? -eq 1 ] || fail "a failing query must exit with 1"
[ ! -s "$dir/out" ] || fail "a failing query printed rows: $(cat "$dir/out")"
grep -q "error 3000: .*no_such_table" "$dir/err" || fail "the error lacks its number or text: $(cat "$dir/err")"

# The same query through the SQLite ODBC driver, on a plain SQLite file with the same rows
# (the embedded database's own collation is unknown to the driver), one statement per call.
if [ $odbc = yes ]; then
  : >"$dir/plain.db"
  plain="Driver=SQLite3;Database=$dir/plain.db"
  for sql in "CREATE TABLE sample (n int, d datetime, f bit, t varchar(50), z varchar(10))" \
    "INSERT INTO sample VALUES (42, '2024-01-15 00:00:00', 1, 'a' || char(9) || 'b' || char(10) || 'c\\d' || char(13), NULL)" \
    "INSERT INTO sample VALUES (-7, '2024-12-31 00:00:00', 0, 'plain', 'x')"; do
    "$tool" query "$plain" "$sql" >"$dir/out" 2>&1 || fail "the ODBC sample failed: $(cat "$dir/out")"
  done
  "$tool" query "$plain" "$sample_sql" >"$dir/out" 2>"$dir/err" || fail "the ODBC query failed: $(cat "$dir/err")"
  cmp -s "$dir/out" "$dir/sample" || fail "the ODBC query printed: $(cat "$dir/out")"
  "$tool" query "$plain;pwd=Secret123" "SELECT n FROM no_such_table" >"$dir/out" 2>"$dir/err"
  [ $? -eq 1 ] || fail "a failing ODBC query must exit with 1"
  [ ! -s "$dir/out" ] || fail "a failing ODBC query printed rows"
  grep -q "error 3000: .*no_such_table" "$dir/err" || fail "the ODBC error lacks its number or text: $(cat "$dir/err")"
  if grep -q Secret123 "$dir/err"; then fail "the password was printed: $(cat "$dir/err")"; fi
fi

# check: ok on the sound database; the problems and exit 1 on a copy with a damaged page.
"$tool" check "$cs" >"$dir/out" 2>&1 || fail "check of a sound database failed: $(cat "$dir/out")"
[ "$(cat "$dir/out")" = ok ] || fail "check of a sound database printed: $(cat "$dir/out")"
cp "$dir/members.db" "$dir/damaged.db"
printf 'not a b-tree page header' | dd of="$dir/damaged.db" bs=4096 seek=3 conv=notrunc 2>/dev/null
"$tool" check "Data Source=$dir/damaged.db" >"$dir/out" 2>"$dir/err"
[ $? -eq 1 ] || fail "check of a damaged database must exit with 1: $(cat "$dir/out" "$dir/err")"
grep -q "^Page [0-9]*: " "$dir/out" || fail "check does not name the damaged page: $(cat "$dir/out" "$dir/err")"
"$tool" check "Driver=SQL Server;Server=db1;UID=web;PWD=Secret123" >"$dir/out" 2>&1
[ $? -eq 2 ] || fail "check of a server database must exit with 2"
if grep -q Secret123 "$dir/out"; then fail "the password was printed: $(cat "$dir/out")"; fi

"$tool" frobnicate "$cs" >/dev/null 2>&1; [ $? -eq 2 ] || fail "an unknown command must exit with 2"
"$tool" dicts >/dev/null 2>&1; [ $? -eq 2 ] || fail "a missing connection string must exit with 2"
"$tool" query "$cs" "SELECT 1" extra >/dev/null 2>&1; [ $? -eq 2 ] || fail "a query with a third operand must exit with 2"
"$tool" dicts "Data Source=$dir/no/such/dir/x.db;pwd=Secret123" >"$dir/out" 2>&1; [ $? -eq 1 ] || fail "an unopenable database must exit with 1"
if grep -q Secret123 "$dir/out"; then fail "the password was printed: $(cat "$dir/out")"; fi
echo "quillon-db test: ok"
