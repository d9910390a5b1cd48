#!/bin/sh
# A database made by quillon-db in the standard sqlite3 shell with the built extension loaded:
# text compared and ordered without regard to case, rows added with the columns' defaults,
# integrity_check, VACUUM, .dump restored into a new file and .backup; then quillon-db reads
# each file and sees what the shell wrote. Also what the shell does without the extension.
# Usage: run.sh path/to/quillon-db path/to/libquillon_sqlite.so
set -u
# A zone five hours from UTC, so that local time and UTC differ (a POSIX zone, no tzdata).
TZ=QST-5
export TZ
tool=$1
ext=${2%.so}  # .load finds the file without its suffix, as the documentation writes it
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "sqlite shell test: $*" >&2; exit 1; }
command -v sqlite3 >/dev/null 2>&1 || fail "the sqlite3 shell is missing (package sqlite3, scripts/install-deps.sh)"
# The extension links no SQLite of its own: it calls the host's through sqlite3ext.h.
if readelf -d "$ext.so" | grep NEEDED | grep -q sqlite; then fail "the extension links a SQLite library"; fi
if nm -D --undefined-only "$ext.so" | grep -q ' sqlite3_'; then fail "the extension calls SQLite directly"; fi
db=$dir/members.db
"$tool" init "Data Source=$db" >/dev/null 2>&1 || fail "quillon-db init failed"
"$tool" seed "Data Source=$db" >/dev/null 2>&1 || fail "quillon-db seed failed"

# The shell with the extension; stops at the first error.
shell() {  # file sql...
  file=$1
  shift
  sqlite3 -batch -bail -cmd ".load $ext" "$file" "$@" 2>"$dir/err" || fail "sqlite3 $* failed: $(cat "$dir/err")"
}
expect() {  # what got expected
  [ "$2" = "$3" ] || fail "$1: expected '$3', got '$2'"
}

# Without the extension: what reads no text comparison works, the rest names the collation.
expect "plain count" "$(sqlite3 -batch "$db" 'SELECT count(*) > 0 FROM individual')" 1
if sqlite3 -batch "$db" "SELECT count(*) FROM individual WHERE surname = 'x'" >/dev/null 2>"$dir/err"; then
  fail "a text comparison ran without the extension"
fi
grep -q "no such collation sequence: sqlserver_ci" "$dir/err" || fail "unexpected error: $(cat "$dir/err")"

# Text: letter case and trailing blanks ignored in WHERE, and in ORDER BY.
expect "WHERE" "$(shell "$db" "SELECT surname FROM individual WHERE surname = 'SMITH  '")" Smith
shell "$db" "INSERT INTO web_config (global_config, setting) VALUES ('c-order', 'shell'), ('B-order', 'SHELL'), ('a-order', 'Shell')"
expect "ORDER BY" "$(shell "$db" "SELECT group_concat(global_config, ' ') FROM (SELECT global_config FROM web_config WHERE setting = 'shell' ORDER BY global_config)")" "a-order B-order c-order"

# The engine's functions, as a stored view or default may call them.
expect "functions" "$(shell "$db" "SELECT sqlserver_datediff('d', '2005-01-01 23:59:59', '2005-01-02'), sqlserver_convert('varchar', '2005-01-01 14:05:09.000', 106)")" "1|01 Jan 2005"

# Defaults: a datetime default is the local time now in the engine's canonical form.
before=$(date '+%Y-%m-%d %H:%M:%S')
shell "$db" "INSERT INTO individual_loc (individual_ref, location_ref) VALUES (1, 1)"
after=$(date -d '+1 second' '+%Y-%m-%d %H:%M:%S')
row=$(shell "$db" "SELECT valid_from, edit_link FROM individual_loc ORDER BY ind_loc_ref DESC LIMIT 1")
stamp=${row%|*}
expect "edit_link default" "${row#*|}" 1
echo "$stamp" | grep -Eqx '[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}' ||
  fail "valid_from is not in the canonical form: '$stamp'"
[ "$(printf '%s\n%s\n%s\n' "$before" "$stamp" "$after" | sort | tr '\n' ' ')" = "$before $stamp $after " ] ||
  fail "valid_from $stamp is not the local time between $before and $after"
shell "$db" "INSERT INTO web_text (web_text_area, web_text_label, web_text) VALUES ('Shell', 'Added', 'from the shell')"

expect "integrity_check" "$(shell "$db" 'PRAGMA integrity_check')" ok
shell "$db" VACUUM
expect "integrity_check after VACUUM" "$(shell "$db" 'PRAGMA integrity_check')" ok

# .dump restored into a new file gives the same dump; .backup gives a sound copy.
shell "$db" .dump >"$dir/dump.sql"
shell "$dir/restored.db" ".read $dir/dump.sql"
shell "$dir/restored.db" .dump >"$dir/restored.sql"
cmp -s "$dir/dump.sql" "$dir/restored.sql" || fail "the restored database dumps differently: $(diff "$dir/dump.sql" "$dir/restored.sql" | head)"
shell "$db" ".backup $dir/backup.db"
expect "integrity_check of the backup" "$(shell "$dir/backup.db" 'PRAGMA integrity_check')" ok

# The engine reads every file and sees the rows the shell added.
tab=$(printf '\t')
for file in "$db" "$dir/restored.db" "$dir/backup.db"; do
  "$tool" dicts "Data Source=$file" >"$dir/dicts" 2>"$dir/err" || fail "quillon-db dicts on $file failed: $(cat "$dir/err")"
  grep -qx "ShellAdded1${tab}from the shell" "$dir/dicts" || fail "quillon-db does not see the shell's row in $file"
  grep -qx "GeneralEmail1${tab}Email:" "$dir/dicts" || fail "quillon-db does not see the seeded rows in $file"
done
echo "sqlite shell test: ok"
