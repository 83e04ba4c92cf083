#!/bin/sh
# Terminal: the panel of velune-desk against xterm.js alone in bench-window, with the echo latency
# and memory of the panel under a 100 MiB flood (bench/terminal/driver.mjs). A run of each takes
# 30-40 s here, so at most three of the BENCH_RUNS runs are made: enough for a median.
#   bench/suites/terminal.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD_DIR=$(cd "${1:-$repo/build}" && pwd)

for tool in Xvfb WebKitWebDriver node; do
  command -v "$tool" >/dev/null || { echo "terminal: $tool is not installed" >&2; exit 1; }
done
for dir in apps/desktop/e2e apps/desktop/page bench/terminal; do
  if [ ! -f "$repo/$dir/node_modules/.package-lock.json" ]; then
    (cd "$repo/$dir" && npm ci --no-audit --no-fund >/dev/null)
  fi
done
exec node "$repo/bench/terminal/driver.mjs" "$BUILD_DIR"
