#!/bin/sh
# Page size: the script plus the style sheet as the build embedded them (Brotli), from the
# generated asset table; the page's own size check (npm run size) as log lines. One run: the
# figure does not vary.
#   bench/suites/page.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
BUILD_DIR=$(cd "${1:-$repo/build}" && pwd)

table="$BUILD_DIR/apps/desktop/core/generated/embedded_assets.cpp"
[ -f "$table" ] || { echo "page: no $table (build first)" >&2; exit 1; }
node "$repo/bench/page/embedded-size.mjs" "$table"
# The budget check exits non-zero above the budget; the table judges that, not this suite.
(cd "$repo/apps/desktop/page" && npm run --silent size 2>&1 || true) | sed 's/^/page: npm run size: /'
