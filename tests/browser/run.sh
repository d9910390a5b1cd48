#!/bin/sh
# One browser test file (NAME.test.mjs, on harness.mjs) under ctest. Fails, never skips, when
# node, the npm packages (scripts/install-browser-test.sh) or chromium (scripts/install-deps.sh)
# are missing.
# Usage: run.sh NAME path/to/quillon-members path/to/quillon-db ARTEFACT_DIR
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
command -v node >/dev/null 2>&1 || { echo "browser test: node is not installed (scripts/install-deps.sh)" >&2; exit 1; }
[ -d "$here/node_modules/playwright-core" ] ||
  { echo "browser test: playwright-core is not installed; run scripts/install-browser-test.sh" >&2; exit 1; }
name=$1
shift
rm -rf "$3"
exec node "$here/$name.test.mjs" "$@"
