#!/bin/sh
# Fails when a C++ file of the tree differs from what clang-format (.clang-format) makes of it.
# scripts/check-format.sh --fix formats them in place.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\n' $files | xargs clang-format -i
  exit 0
fi
printf '%s\n' $files | xargs clang-format --dry-run --Werror
echo "clang-format: $(printf '%s\n' $files | wc -l) files formatted as .clang-format says"
