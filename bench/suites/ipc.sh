#!/bin/sh
# IPC: sequential round trip (mean, p99) and calls per second with 50 in flight of a trivial
# command in the real window, against bench-window's echo handler, the bridge's scripts in
# bench-window and the application answering on its main loop, in the same rounds
# (bench/ipc/run.mjs).
#   bench/suites/ipc.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD_DIR=$(cd "${1:-$repo/build}" && pwd)

for tool in Xvfb WebKitWebDriver node; do
  command -v "$tool" >/dev/null || { echo "ipc: $tool is not installed" >&2; exit 1; }
done
e2e="$repo/apps/desktop/e2e"
if [ ! -f "$e2e/node_modules/.package-lock.json" ]; then
  (cd "$e2e" && npm ci --no-audit --no-fund >/dev/null)
fi
# Set before node starts: the harness reads them as its modules load, ahead of run.mjs's body.
BUILD_DIR="$BUILD_DIR" VELUNE_DESK_BINARY="$BUILD_DIR/bin/velune-desk" \
  node "$repo/bench/ipc/run.mjs" "$BUILD_DIR"
# The core's own share of a round trip, without WebKit: log lines only.
if [ -x "$BUILD_DIR/bench/ipc_core_path" ]; then "$BUILD_DIR/bench/ipc_core_path" 3; fi
