#!/usr/bin/env bash
# Checks, on the build machine, that a .deb is a release build: the version from CMakeLists.txt
# everywhere, stripped binaries, no WebDriver support and no path into the source tree.
#   check-package.sh <repository root> <package.deb>
set -euo pipefail
repo="$1"
deb="$2"
fail() {
  echo "check-package: $*" >&2
  exit 1
}

version="$(sed -n 's/^project(velune_desk VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")"
[[ -n "$version" ]] || fail "no version in CMakeLists.txt"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"

tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
metainfo="$tree/usr/share/metainfo/com.velune.desk.metainfo.xml"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release is not $version"

for binary in "$tree/usr/bin/velune-desk" "$tree/usr/libexec/velune-desk/velune-desk-error-dialog"; do
  [[ -x "$binary" ]] || fail "missing $binary"
  file -b "$binary" | grep -q ', stripped' || fail "not stripped: ${binary#"$tree"}"
done
app="$tree/usr/bin/velune-desk"
grep -q "$version" <(strings "$app") || fail "the binary does not carry version $version"
if nm -D --undefined-only "$app" | grep "webkit_.*automation" >/dev/null; then fail "the binary holds WebDriver support"; fi
if strings "$app" | grep -F "$repo" >/dev/null; then fail "the binary names the source tree $repo"; fi

echo "check-package: version $version (package, metainfo, binary); stripped; no automation; no source-tree path"
echo "check-package: Depends: $(dpkg-deb -f "$deb" Depends)"
echo "check-package: Recommends: $(dpkg-deb -f "$deb" Recommends)"
