#!/bin/sh
# build_page.sh PAGE_DIR DIST_DIR SNAPSHOT_DIR STAMP
# Builds the page (npm run build writes DIST_DIR) and copies the result into this build
# directory's SNAPSHOT_DIR. Every build directory shares DIST_DIR, so the caller holds a lock.
set -eu
page=$1
dist=$2
snapshot=$3
stamp=$4

cd "$page"
# npm writes node_modules/.package-lock.json on every install: older than the lock file means
# the dependencies changed since.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run build

rm -rf "$snapshot.tmp"
cp -R "$dist" "$snapshot.tmp"
rm -rf "$snapshot"
mv "$snapshot.tmp" "$snapshot"
touch "$stamp"
