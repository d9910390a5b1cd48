#!/bin/sh
# Installs the browser test's npm packages (tests/browser/package-lock.json) with npm ci, unless
# node_modules already holds exactly what the lock file names. No browser is downloaded: the test
# drives the system's chromium.
set -eu
dir="$(cd "$(dirname "$0")/../tests/browser" && pwd)"
installed="$dir/node_modules/.package-lock.json"
if [ -f "$installed" ] && [ "$installed" -nt "$dir/package-lock.json" ] &&
  node -e 'const a=require(process.argv[1]).packages,b=require(process.argv[2]).packages;
    for (const k of Object.keys(a)) if (k && (!b[k] || b[k].version !== a[k].version)) process.exit(1);' \
    "$dir/package-lock.json" "$installed" 2>/dev/null; then
  exit 0
fi
cd "$dir"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
