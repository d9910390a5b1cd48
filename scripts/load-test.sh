#!/bin/sh
# Load test of the members area on loopback, a measurement (not part of the test run).
#
# One run serves three pages side by side on a fresh seeded database: quillon-members' constant
# page GET /ping (the limit), its address page GET /addresses with a signed-in cookie, and the
# same address form rendered by the reference Flask application (tests/load/reference_app.py)
# under gunicorn with one worker per core. wrk loads each in turn with the same connections,
# threads and duration; an answer counts as bad unless it is 200 with the page's marker text.
# Prints requests per second and p50/p99 latency per page and checks the targets: the address
# page at least 0.5 x the constant page's requests per second and at least 5 x the reference's,
# with no errors. Exit status 0 when every target is met, 1 otherwise.
#
# Usage: scripts/load-test.sh [--seconds S] [--connections C] [--threads T]
#   defaults: 10 s per page, 8 connections, 2 wrk threads. Builds the release preset first.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=10
connections=8
threads=2
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --connections) connections=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    *) echo "usage: scripts/load-test.sh [--seconds S] [--connections C] [--threads T]" >&2; exit 2 ;;
  esac
done
for tool in wrk gunicorn curl; do
  command -v $tool >/dev/null 2>&1 || { echo "load test: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done

[ -f build/release/build.ninja ] || cmake --preset release >/dev/null
cmake --build --preset release --target quillon-members quillon-db >/dev/null
members=build/release/tools/quillon-members/quillon-members
dbtool=build/release/tools/quillon-db/quillon-db

work=$(mktemp -d)
members_pid=
gunicorn_pid=
cleanup() {
  for pid in $members_pid $gunicorn_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $members_pid $gunicorn_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "load test: $*" >&2; exit 1; }

# Waits up to 20 s for a line matching the pattern in a file; prints the first match.
wait_for() {
  i=0
  while [ $i -lt 200 ]; do
    line=$(grep -m1 -Eo "$2" "$1" 2>/dev/null || true)
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

db="$work/members.db"
"$dbtool" init "Data Source=$db" >/dev/null
"$dbtool" seed "Data Source=$db" >/dev/null

"$members" --port 0 "Data Source=$db" >"$work/members.out" 2>"$work/members.log" &
members_pid=$!
base=$(wait_for "$work/members.out" 'http://127\.0\.0\.1:[0-9]+/') || fail "quillon-members did not start: $(cat "$work/members.log")"

# Sign in as the first seeded member with the sign-in form's GUID; keep the session cookie.
guid=$(curl -sf "${base}signin" | sed -n 's/.*name="FormGuid" value="\([^"]*\)".*/\1/p' | head -1)
[ -n "$guid" ] || fail "the sign-in page has no FormGuid"
cookie=$(curl -sf -o /dev/null -D - --data-urlencode "member=1" --data-urlencode "FormGuid=$guid" "${base}signin" |
  sed -n 's/^[Ss]et-[Cc]ookie: \(quillon_session=[^;]*\).*/\1/p' | tr -d '\r')
[ -n "$cookie" ] || fail "signing in gave no session cookie"

cores=$(nproc)
QUILLON_REFERENCE_DB="$db" QUILLON_REFERENCE_SECRET=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n') \
  gunicorn --chdir "$root/tests/load" -w "$cores" -b 127.0.0.1:0 --access-logfile /dev/null \
  reference_app:app 2>"$work/gunicorn.log" &
gunicorn_pid=$!
flask=$(wait_for "$work/gunicorn.log" 'http://127\.0\.0\.1:[0-9]+') || fail "gunicorn did not start: $(cat "$work/gunicorn.log")"
flask="$flask/"
# Signed in once every worker has booted (the cookie is signed with the shared secret).
i=0
until flask_cookie=$(curl -sf -o /dev/null -D - "${flask}signin?member=1" |
  sed -n 's/^[Ss]et-[Cc]ookie: \(session=[^;]*\).*/\1/p' | tr -d '\r') && [ -n "$flask_cookie" ]; do
  i=$((i + 1))
  [ $i -lt 100 ] || fail "the reference application does not answer: $(cat "$work/gunicorn.log")"
  sleep 0.2
done
while [ "$(grep -c 'Booting worker' "$work/gunicorn.log")" -lt "$cores" ]; do sleep 0.2; done

# The marker of each page: its form (or the constant text), so an error page counts as bad.
for check in "${base}ping|pong|" "${base}addresses|id=\"address-form\"|$cookie" "${flask}addresses|id=\"address-form\"|$flask_cookie"; do
  url=${check%%|*}; rest=${check#*|}; marker=${rest%%|*}; c=${rest#*|}
  curl -sf ${c:+-H "Cookie: $c"} "$url" | grep -qF "$marker" || fail "$url does not answer with $marker"
done

echo "machine: $(nproc) cores, $(uname -r); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wrk: $threads threads, $connections connections, ${seconds}s per page; gunicorn: $cores sync workers"
run() {  # name url marker cookie
  out=$(timeout $((seconds + 30)) wrk -t "$threads" -c "$connections" -d "${seconds}s" --timeout 5s \
    ${4:+-H "Cookie: $4"} -s "$root/tests/load/check.lua" "$2" -- "$3") || fail "wrk on $2 failed: $out"
  line=$(echo "$out" | grep '^RESULT') || fail "wrk on $2 printed no result: $out"
  printf '%-22s %s\n' "$1" "${line#RESULT }"
  echo "${line#RESULT }" | tr ' ' '\n' | sed "s/^/$1_/" >>"$work/figures"
}
run constant "${base}ping" pong ""
run address "${base}addresses" 'id="address-form"' "$cookie"
run flask_reference "${flask}addresses" 'id="address-form"' "$flask_cookie"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The figures as shell variables (constant_rps=..., address_bad=...), then the targets.
eval "$(cat "$work/figures")"
awk -v c="$constant_rps" -v a="$address_rps" -v f="$flask_reference_rps" \
  -v bad="$((constant_bad + constant_errors + address_bad + address_errors + flask_reference_bad + flask_reference_errors))" '
BEGIN {
  ok = 1
  printf "address / constant: %.2f (target >= 0.5)\n", a / c; if (a / c < 0.5) ok = 0
  printf "address / flask reference: %.2f (target >= 5)\n", a / f; if (a / f < 5) ok = 0
  printf "bad answers and socket errors: %d (target 0)\n", bad; if (bad > 0) ok = 0
  print ok ? "load test: every target met" : "load test: a target was missed"
  exit ok ? 0 : 1
}'
