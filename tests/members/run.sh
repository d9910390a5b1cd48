#!/bin/sh
# Starts the real quillon-members on a free port against a fresh demo database and uses it as
# a browser would, with curl: signs in, edits addresses with the fields the page rendered,
# and checks what the database holds. Tampered posts, another member's references, a post
# without its FormGuid and an oversized body must be refused with nothing stored, the server
# must keep serving, and SIGTERM must end it cleanly.
# Usage: run.sh BUILD_DIR
set -eu
build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/server.sh"

tool="$build/tools/quillon-db/quillon-db"
db="Data Source=$dir/members.db"
"$tool" init "$db" >/dev/null
"$tool" seed "$db" >/dev/null

failures=0
fail() {
  echo "members: $*" >&2
  failures=$((failures + 1))
}
query() { "$tool" query --no-header "$db" "$1"; }
# What a post may not change: every location, link and telephone number.
snapshot() {
  query "SELECT * FROM location ORDER BY location_ref" >"$dir/$1"
  query "SELECT * FROM individual_loc ORDER BY ind_loc_ref" >>"$dir/$1"
  query "SELECT * FROM telephone ORDER BY telephone_ref" >>"$dir/$1"
}

"$build/tools/quillon-members/quillon-members" --port 0 "$db" >"$dir/out.txt" 2>"$dir/log.txt" &
pid=$!
port=$(listening_port "$dir/out.txt")
if [ -z "$port" ]; then
  cat "$dir/out.txt" "$dir/log.txt" >&2
  echo "members: the server did not say it was listening" >&2
  exit 1
fi
base="http://127.0.0.1:$port"
jar="$dir/cookies"

# get PATH FILE / post PATH FILE (body on standard input): the status goes to standard output.
get() {
  echo "$1" >>"$dir/requests"
  curl -s --max-time 10 -b "$jar" -c "$jar" -o "$dir/$2" -w '%{http_code}' "$base$1"
}
post() {
  echo "$1" >>"$dir/requests"
  curl -s --max-time 10 -b "$jar" -c "$jar" -D "$dir/$2.headers" -o "$dir/$2" -w '%{http_code}' \
    -H 'Content-Type: application/x-www-form-urlencoded' --data-binary @- "$base$1"
}
form() { "$here/form_post.py" "$@"; }
expect_status() {  # WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: status $3, expected $2"
}
expect_text() {  # WHAT FILE TEXT
  grep -qF -- "$3" "$dir/$2" || fail "$1: the answer lacks: $3"
}

# Without a session every member page leads to the sign-in page.
status=$(get /addresses anonymous.html)
expect_status "addresses before signing in" 303 "$status"

# Signing in as the first demo member: a random HttpOnly, SameSite=Strict session cookie.
expect_status "sign-in page" 200 "$(get /signin signin.html)"
expect_text "sign-in page" signin.html '<option value="1">Mr J P Smith</option>'
status=$(form signin-form member=1 <"$dir/signin.html" | post /signin signed-in.html)
expect_status "sign in" 303 "$status"
grep -qiE '^Set-Cookie: quillon_session=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict' "$dir/signed-in.html.headers" ||
  fail "sign in: no random HttpOnly SameSite=Strict session cookie"
status=$(form signin-form member=1 -FormGuid <"$dir/signin.html" | post /signin signin-noguid.html)
expect_status "sign in without the FormGuid" 400 "$status"

expect_status "address page" 200 "$(get /addresses home.html)"
expect_text "address page" home.html '<span id="member-name">Mr J P Smith</span>'
expect_text "address page" home.html 'name="Town" maxlength=100 size=40 value="Leeds"'

# Refused posts of the home address form: each stores nothing and re-renders the form.
snapshot before.txt
refused() {  # WHAT STATUS REASON CHANGES...
  what=$1 want=$2 reason=$3
  shift 3
  status=$(form address-form "$@" <"$dir/home.html" | post /addresses refused.html)
  expect_status "$what" "$want" "$status"
  expect_text "$what" refused.html "<p id=\"refused\" class=\"error\">$reason"
  expect_text "$what" refused.html '<form id="address-form"'
  snapshot after.txt
  cmp -s "$dir/before.txt" "$dir/after.txt" || fail "$what: something was stored"
}
refused "read-only display name changed" 400 "The form was refused: DisplayName  (single)" Town=Otley \
  "DisplayName=Somewhere else"
refused "hidden mandatory list emptied" 400 "The form was refused: AddValidate  (single)" Town= AddValidate=
refused "another member's reference" 403 "This record is not yours." Town=Otley SysRef=2
refused "another member's address link" 403 "This record is not yours." Town=Otley LocRef=3
refused "no FormGuid" 400 "The form was refused: Invalid FormGuid" Town=Otley -FormGuid
refused "an unknown FormGuid" 400 "The form was refused: FormGuid Not Found" Town=Otley \
  FormGuid=0F0F0F0F-1111-2222-3333-444444444444
refused "an empty mandatory town" 422 "The address was not stored: Town: is a mandatory field." Town=

# An oversized body is refused before any page sees it.
status=$(head -c 70000 /dev/zero | tr '\0' a | sed 's/^/Town=/' | post /addresses oversized.html || true)
expect_status "oversized body" 413 "$status"
snapshot after.txt
cmp -s "$dir/before.txt" "$dir/after.txt" || fail "oversized body: something was stored"

# A request that never ends is dropped when the read time limit (5 s) runs out.
python3 - "$port" <<'PY' || fail "a request that never ends: the server kept the connection open"
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n")  # the header never ends
s.settimeout(15)
started = time.monotonic()
try:
    answer = s.recv(4096)
except socket.timeout:
    sys.exit(1)
sys.exit(0 if b"200 OK" not in answer and time.monotonic() - started < 15 else 1)
PY

# The member changes the town of the home address: changed in place, as the site's settings
# say for home addresses.
status=$(form address-form Town=Otley <"$dir/home.html" | post /addresses saved.html)
expect_status "changed town" 200 "$status"
expect_text "changed town" saved.html '<p id="outcome" class="ok">Address updated in place.</p>'
expect_text "changed town" saved.html '<td id="stored-town">Otley</td>'
stored=$(query "SELECT l.town FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref \
  WHERE ll.ind_loc_ref = 1 AND ll.valid_to IS NULL")
[ "$stored" = "Otley" ] || fail "changed town: the database holds \"$stored\""

# A form is used once: the same form posted again is refused and stores nothing.
snapshot before.txt
status=$(form address-form Town=Otley <"$dir/home.html" | post /addresses again.html)
expect_status "the same post again" 409 "$status"
expect_text "the same post again" again.html 'This form was sent already; nothing was stored.'
snapshot after.txt
cmp -s "$dir/before.txt" "$dir/after.txt" || fail "the same post again: something was stored"

# The work address is replaced: the old link ends, a new location and link hold the change.
expect_status "work address page" 200 "$(get '/addresses?loc=2' work.html)"
status=$(form address-form Town=Bradford <"$dir/work.html" | post /addresses replaced.html)
expect_status "work address" 200 "$status"
expect_text "work address" replaced.html 'Address replaced: the old address was ended and a new one stored.'
expect_text "work address" replaced.html '<td id="stored-town">Bradford</td>'
expect_text "work address" replaced.html '<tr class="ended"><td>Work</td><td>Canal Wharf, Holbeck, Leeds,'
ended=$(query "SELECT count(*) FROM individual_loc WHERE ind_loc_ref = 2 AND valid_to IS NOT NULL")
[ "$ended" = "1" ] || fail "work address: the old link was not ended"
stored=$(query "SELECT l.town FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref \
  WHERE ll.individual_ref = 1 AND ll.type = 13 AND ll.valid_to IS NULL")
[ "$stored" = "Bradford" ] || fail "work address: the current work address holds \"$stored\""
# The ended link's form may no longer be posted: it was used, and it names a link that ended.
snapshot before.txt
status=$(form address-form Town=Ilkley <"$dir/work.html" | post /addresses ended.html)
expect_status "a post for the ended link" 409 "$status"
snapshot after.txt
cmp -s "$dir/before.txt" "$dir/after.txt" || fail "a post for the ended link: something was stored"

# A new telephone number through the contact page's form for it.
expect_status "contact page" 200 "$(get /contact contact.html)"
number_forms=$(grep -c '<form class="telephone"' "$dir/contact.html")
[ "$number_forms" = 4 ] || fail "contact page: $number_forms telephone forms, expected the three stored and a new one"
awk '/<h3>A new number<\/h3>/{on=1} on' "$dir/contact.html" | sed 's/<form class="telephone"/<form id="new-number"/' \
  >"$dir/new-number.html"
status=$(form new-number TelephoneStd=0113 Telephone="496 0999" <"$dir/new-number.html" | post /contact/telephone tel.html)
expect_status "new telephone number" 303 "$status"
stored=$(query "SELECT std_code + ' ' + number FROM telephone WHERE individual_ref = 1 AND number = '496 0999'")
[ "$stored" = "0113 496 0999" ] || fail "new telephone number: the database holds \"$stored\""
# Another member's number may not be changed through a new form for a number.
get /contact contact.html >/dev/null
awk '/<h3>A new number<\/h3>/{on=1} on' "$dir/contact.html" | sed 's/<form class="telephone"/<form id="new-number"/' \
  >"$dir/new-number.html"
snapshot before.txt
status=$(form new-number TelephoneRef=6 TelephoneStd=0113 Telephone="496 0998" <"$dir/new-number.html" |
  post /contact/telephone tel-other.html)
expect_status "another member's telephone number" 403 "$status"
snapshot after.txt
cmp -s "$dir/before.txt" "$dir/after.txt" || fail "another member's telephone number: something was stored"

# The other pages render their fragments.
expect_status "personal details" 200 "$(get /details details.html)"
expect_text "personal details" details.html 'value="Smith"'
expect_status "organisation" 200 "$(get /organisation organisation.html)"
expect_text "organisation" organisation.html 'Northern Widgets Ltd'
expect_status "utilities" 200 "$(get /utilities utilities.html)"
awk '/<h2>MD5<\/h2>/{on=1} on' "$dir/utilities.html" | sed 's/<form method="post"/<form id="md5-form" method="post"/' \
  >"$dir/md5.html"
status=$(form md5-form message=abc tool=md5 <"$dir/md5.html" | post /utilities md5-result.html)
expect_status "MD5" 200 "$status"
expect_text "MD5" md5-result.html '<p id="result" class="ok">MD5: 900150983cd24fb0d6963f7d28e17f72</p>'

# The administration page answers loopback callers; SIGHUP reloads the dictionaries, here
# while pages are being served on several threads at once (each reads the shared pair).
expect_status "administration page" 200 "$(get /admin admin.html)"
expect_text "administration page" admin.html 'entries</td>'
burst=""
for n in 1 2 3 4 5 6 7 8; do
  for page in /addresses /details /contact; do
    echo "$page" >>"$dir/requests"
    curl -s --max-time 20 -b "$jar" -o /dev/null -w '%{http_code}\n' "$base$page" >>"$dir/parallel.txt" &
    burst="$burst $!"
  done
done
kill -HUP "$pid"
for job in $burst; do wait "$job" || true; done
[ "$(grep -c '^200$' "$dir/parallel.txt")" = 24 ] || fail "pages at once: $(sort "$dir/parallel.txt" | uniq -c | tr '\n' ' ')"
i=0
while [ $i -lt 50 ] && ! grep -q 'dictionaries reloaded' "$dir/log.txt"; do
  sleep 0.1
  i=$((i + 1))
done
grep -q 'dictionaries reloaded' "$dir/log.txt" || fail "SIGHUP: the dictionaries were not reloaded"

# Still serving after all of it.
expect_status "ping" 200 "$(get /ping ping.txt)"
expect_text "ping" ping.txt pong

# Signing out ends the session.
status=$(form_guid=$(sed -n 's/.*<form class="who".*name="FormGuid" value="\([^"]*\)".*/\1/p' "$dir/saved.html")
  printf 'FormGuid=%s' "$form_guid" | post /signout signout.html)
expect_status "sign out" 303 "$status"
expect_status "addresses after signing out" 303 "$(get /addresses after-signout.html)"

# One access-log line per request, without the session identifier.
logged=$(grep -cE '^[0-9T:Z-]+ 127\.0\.0\.1 (GET|POST) /[a-z/]* [0-9]{3} [0-9]+ [0-9]+ms$' "$dir/log.txt")
sent=$(wc -l <"$dir/requests")
[ "$logged" = "$sent" ] || fail "access log: $logged lines for $sent requests"
session=$(sed -n 's/.*quillon_session=\([0-9a-f]*\);.*/\1/p' "$dir/signed-in.html.headers" | head -1)
if [ -n "$session" ] && grep -q "$session" "$dir/log.txt"; then fail "access log: holds the session identifier"; fi

# SIGTERM ends the server cleanly.
kill -TERM "$pid"
i=0
while [ $i -lt 100 ] && kill -0 "$pid" 2>/dev/null; do
  sleep 0.1
  i=$((i + 1))
done
if kill -0 "$pid" 2>/dev/null; then
  fail "SIGTERM: the server is still running"
else
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || fail "SIGTERM: exit status $rc"
  pid=""
fi
grep -q 'quillon-members: stopped' "$dir/log.txt" || fail "SIGTERM: no clean stop"

if [ "$failures" != 0 ]; then
  echo "--- server log" >&2
  tail -40 "$dir/log.txt" >&2
  exit 1
fi
echo "members: all checks passed"
