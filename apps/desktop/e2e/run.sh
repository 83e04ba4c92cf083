#!/bin/sh
# End-to-end tests of the real window: Xvfb, WebKitWebDriver and the built application.
#   BUILD_DIR    the CMake build directory (default: build/ at the repository root)
# Ends with "N passed, N failed" and a non-zero exit status when a test failed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$repo/build}
export VELUNE_DESK_BINARY="${VELUNE_DESK_BINARY:-$BUILD_DIR/bin/velune-desk}"

for tool in Xvfb WebKitWebDriver node; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is not installed"; echo "0 passed, 1 failed"; exit 1; }
done
if [ ! -x "$VELUNE_DESK_BINARY" ]; then
  echo "e2e: no application at $VELUNE_DESK_BINARY (build it first)"
  echo "0 passed, 1 failed"
  exit 1
fi

cd "$here"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund >/dev/null
fi

tap=$(mktemp)
trap 'rm -f "$tap"' EXIT
status=0
# One file at a time: each starts its own application, and the machine may have two cores.
node --test --test-concurrency=1 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$tap" \
  tests/ || status=$?

passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$tap" | tail -n 1)
failed=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$tap" | tail -n 1)
passed=${passed:-0}
failed=${failed:-0}
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "$passed passed, $failed failed"
exit "$status"
