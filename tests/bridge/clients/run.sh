#!/usr/bin/env bash
# Runs one of the bridge's client tests with node: the npm packages pinned by package-lock.json are
# installed with `npm ci` into the build folder (once per lock file), the scripts copied beside
# them, and the test script run there by node's test runner.
# Usage: run.sh install BUILD_DIR
#        run.sh SCRIPT.mjs BUILD_DIR TEST_SERVER_PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
what=$1
work="$2/bridge_clients"
mkdir -p "$work"

if [ "$what" = install ]; then
  stamp="$work/node_modules/.lock-stamp"
  if [ -f "$stamp" ] && cmp -s "$stamp" "$here/package-lock.json"; then exit 0; fi
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$stamp"
  exit 0
fi

cp "$here"/*.mjs "$work/"
cd "$work"
export VO_BRIDGE_TEST_SERVER=$3
exec node --test --test-reporter=spec "$work/$what"
