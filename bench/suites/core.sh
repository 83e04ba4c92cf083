#!/bin/sh
# Core overheads: get_velune_info beyond its child runs and request, and the workspace listing
# of a 100,000-entry tree against find (build/bench/core_bench, BENCH_RUNS runs).
#   bench/suites/core.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD_DIR=$(cd "${1:-$repo/build}" && pwd)

bench="$BUILD_DIR/bench/core_bench"
[ -x "$bench" ] || { echo "core: no $bench (build first)" >&2; exit 1; }
exec "$bench" "${BENCH_RUNS:-5}"
