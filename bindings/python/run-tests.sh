#!/bin/sh
# Installs the package into a fresh virtual environment with pip, from this folder only (no
# package index), and runs its pytest tests there against the library given.
# Usage: run-tests.sh LIBQUILLON QUILLON_DB [PYTEST_ARGS...]
# The interpreter is the first of $QUILLON_PYTHON, python3 and /usr/bin/python3 that has venv and
# pytest (Debian: python3-venv, python3-pytest); the environment sees the system's packages for
# pytest and Flask, and for the setuptools and wheel the build uses.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
lib=$(realpath "$1")
tool=$(realpath "$2")
shift 2
python=""
for candidate in ${QUILLON_PYTHON:-} python3 /usr/bin/python3; do
  if "$candidate" -c 'import venv, pytest, wheel' 2>/dev/null; then
    python=$candidate
    break
  fi
done
[ -n "$python" ] || { echo "run-tests: no python3 with venv, pytest and wheel (python3-venv python3-pytest python3-wheel)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$python" -m venv --system-site-packages "$dir/venv"
# A copy, so that the build leaves nothing in the source tree.
cp -r "$here" "$dir/src"
rm -rf "$dir/src/build" "$dir/src"/*.egg-info
"$dir/venv/bin/pip" install --quiet --no-index --no-build-isolation "$dir/src" >"$dir/pip.txt" 2>&1 ||
  { cat "$dir/pip.txt" >&2; exit 1; }
cd "$dir"
# The tests import the installed package, not the source folder.
QUILLON_LIBRARY=$lib QUILLON_DB_TOOL=$tool "$dir/venv/bin/python" -m pytest -q -p no:cacheprovider "$here/tests" "$@"
