# Sourced by the tests that run quillon-members: a scratch folder $dir, removed on exit, and
# the server's process $pid (set by the test when it starts it), killed on every exit path.
dir=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# listening_port FILE: waits, 10 seconds at most, until the server $pid, whose standard output
# goes to FILE, says "listening on http://127.0.0.1:PORT/", and prints PORT; prints nothing
# when the server ended or did not say so in time.
listening_port() {
  waited=0
  while [ $waited -lt 100 ]; do
    # The file may not be there yet: the server's shell opens it when it starts.
    port=$(sed -n 's|^listening on http://127\.0\.0\.1:\([0-9][0-9]*\)/$|\1|p' "$1" 2>/dev/null || true)
    if [ -n "$port" ]; then
      echo "$port"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
    waited=$((waited + 1))
  done
}
