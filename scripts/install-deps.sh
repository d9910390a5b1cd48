#!/bin/sh
# Installs what building and testing quillon needs on Debian 12 (run as root or with sudo).
set -eu
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PKGS="build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev \
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3 libssl-dev libpcre2-dev \
  unixodbc unixodbc-dev odbcinst tdsodbc libsqliteodbc python3 python3-html5lib \
  libcpp-httplib-dev curl nodejs chromium wrk python3-flask gunicorn \
  python3-venv python3-wheel python3-pytest \
  libzip-dev libpugixml-dev libreoffice-writer-nogui poppler-utils python3-docx valgrind"
# libzip and pugixml build the .docx engine of documents/; LibreOffice (headless, no GUI) and
# pdftotext check its statements in the tests; python3-docx is the benchmark's reference.
# valgrind counts the instructions of a C interface call (scripts/capi-callgrind.sh).
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
# Register FreeTDS under the driver name "SQL Server" (and the SQLite ODBC driver) with unixODBC.
if [ -x "$(dirname "$0")/register-freetds.sh" ]; then
  "$(dirname "$0")/register-freetds.sh"
fi
# npm comes with some builds of nodejs; Debian's own nodejs packages it apart.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -qq --no-install-recommends npm
fi
# The browser test's npm packages (playwright-core, which drives the system's chromium).
"$(dirname "$0")/install-browser-test.sh"
