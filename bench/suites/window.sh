#!/bin/sh
# Window start-up and memory: velune-desk against the bare bench-window and Chromium --app
# showing the same page (bench/window/run.mjs). Each of the BENCH_RUNS runs measures all three.
#   bench/suites/window.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD_DIR=$(cd "${1:-$repo/build}" && pwd)

for tool in Xvfb WebKitWebDriver node /usr/lib/chromium/chromium; do
  command -v "$tool" >/dev/null || { echo "window: $tool is not installed" >&2; exit 1; }
done
e2e="$repo/apps/desktop/e2e"
if [ ! -f "$e2e/node_modules/.package-lock.json" ]; then
  (cd "$e2e" && npm ci --no-audit --no-fund >/dev/null)
fi
exec node "$repo/bench/window/run.mjs" "$BUILD_DIR"
