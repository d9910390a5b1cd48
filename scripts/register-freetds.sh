#!/bin/sh
# Registers the ODBC drivers quillon uses with unixODBC (idempotent):
#   "SQL Server" - Debian's FreeTDS driver (package tdsodbc), with Threading = 1;
#   "SQLite3"    - Debian's SQLite ODBC driver (package libsqliteodbc), used by the tests.
# Runs odbcinst through sudo when not root. ODBCSYSINI may point at another folder holding
# odbcinst.ini (odbcinst honours it), e.g. for a trial run.
set -eu

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "register-freetds: not root and sudo is missing" >&2; exit 1
  fi
fi
[ -n "${ODBCSYSINI:-}" ] && SUDO="$SUDO env ODBCSYSINI=$ODBCSYSINI"

command -v odbcinst >/dev/null 2>&1 || { echo "register-freetds: odbcinst not found (package odbcinst)" >&2; exit 1; }

# The library file a package installed, found by its name.
package_library() {  # package file-name
  dpkg -L "$1" 2>/dev/null | grep "/$2\$" | head -n 1
}

# Installs the driver section unless a section of that name already points at `lib`.
register() {  # name lib description [extra line]
  name=$1 lib=$2 description=$3 extra=${4:-}
  current=$(odbcinst -q -d -n "$name" 2>/dev/null | sed -n 's/^Driver[[:space:]]*=[[:space:]]*//p' | head -n 1)
  if [ "$current" = "$lib" ] && { [ -z "$extra" ] || odbcinst -q -d -n "$name" | grep -q "^${extra%% *}"; }; then
    echo "register-freetds: driver \"$name\" already registered ($lib)"
    return 0
  fi
  template=$(mktemp)
  trap 'rm -f "$template"' EXIT
  {
    echo "[$name]"
    echo "Description = $description"
    echo "Driver = $lib"
    [ -n "$extra" ] && echo "$extra"
  } >"$template"
  # -r replaces an older section of the same name instead of adding a usage count.
  if [ -n "$current" ]; then $SUDO odbcinst -u -d -n "$name" >/dev/null 2>&1 || true; fi
  $SUDO odbcinst -i -d -r -f "$template" >/dev/null
  rm -f "$template"
  trap - EXIT
  echo "register-freetds: registered driver \"$name\" ($lib)"
}

tds=$(package_library tdsodbc libtdsodbc.so)
[ -n "$tds" ] || tds=$(odbcinst -q -d -n FreeTDS 2>/dev/null | sed -n 's/^Driver[[:space:]]*=[[:space:]]*//p' | head -n 1)
case "$tds" in
  /*) ;;
  "") echo "register-freetds: the FreeTDS ODBC driver is not installed (package tdsodbc)" >&2; exit 1 ;;
  *) tds="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)/odbc/$tds" ;;
esac
register "SQL Server" "$tds" "FreeTDS driver for SQL Server" "Threading = 1"

sqlite=$(package_library libsqliteodbc libsqlite3odbc.so)
if [ -n "$sqlite" ]; then
  if odbcinst -q -d -n SQLite3 >/dev/null 2>&1; then
    echo "register-freetds: driver \"SQLite3\" already registered"
  else
    register "SQLite3" "$sqlite" "SQLite3 ODBC Driver"
  fi
else
  echo "register-freetds: the SQLite ODBC driver is not installed (package libsqliteodbc); its tests will skip" >&2
fi
