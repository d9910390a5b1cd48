#!/bin/sh
# Runs the C members-area flow on a freshly seeded embedded database.
# Usage: run.sh MEMBERS_FLOW QUILLON_DB
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$2" init "Data Source=$dir/members.db" >/dev/null
"$2" seed "Data Source=$dir/members.db" >/dev/null
"$1" "$dir/members.db"
