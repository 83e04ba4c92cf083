#!/bin/sh
# check_installer.sh SETUP: the installer's silent install and uninstall (/S) in a fresh Wine
# prefix of its own: the files, the Start-menu shortcut and the uninstall entry are there after
# the install and gone after the uninstall, which leaves the user's data alone.
set -eu
setup=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/velune-installer.XXXXXX")
export WINEPREFIX="$root/prefix" WINEARCH=win64 WINEDEBUG=-all HOME="$root/home"
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d;winemenubuilder.exe=d"
mkdir -p "$HOME"
finish() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
# Output through files: Wine's background services would hold a pipe open (see wine_run.sh).
wine_quiet() { wine "$@" </dev/null >"$root/wine.out" 2>&1; }

wineboot -i </dev/null >/dev/null 2>&1
wineserver -w
user=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x -e Public -e root | head -n 1)
[ -n "$user" ] || user=root
profile="$WINEPREFIX/drive_c/users/$user"
install_dir="$profile/AppData/Local/Programs/Velune Desk"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velune Desk.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.velune.desk'

cp "$setup" "$root/setup.exe"
wine_quiet "$root/setup.exe" /S || fail "the silent install failed: $(cat "$root/wine.out")"
wineserver -w
for file in velune-desk.exe desk-http.exe WebView2Loader.dll velune/dist/cli.js uninstall.exe; do
  [ -f "$install_dir/$file" ] || fail "not installed: $file"
done
cmp -s "$install_dir/velune/dist/cli.js" "$(dirname "$0")/../../../../../../bundles/velune/dist/cli.js" ||
  fail "the packaged CLI differs from bundles/velune/dist/cli.js"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
wine_quiet reg.exe query "$key" /v DisplayName || fail "no uninstall entry"
tr -d '\r' <"$root/wine.out" | grep -q "DisplayName.*REG_SZ.*Velune Desk" || fail "DisplayName: $(cat "$root/wine.out")"
wine_quiet reg.exe query "$key" /v DisplayVersion
tr -d '\r' <"$root/wine.out" | grep -q "DisplayVersion.*REG_SZ.*0\.2\.2" || fail "DisplayVersion: $(cat "$root/wine.out")"
wine_quiet reg.exe query "$key" /v Publisher
tr -d '\r' <"$root/wine.out" | grep -q "Publisher.*REG_SZ.*velune" || fail "Publisher: $(cat "$root/wine.out")"

# The user's data, which the uninstaller must leave alone.
mkdir -p "$profile/AppData/Roaming/Velune Desk" "$profile/AppData/Local/Velune Desk"
echo '{}' >"$profile/AppData/Roaming/Velune Desk/workspace.json"
echo 'log' >"$profile/AppData/Local/Velune Desk/startup-error.log"

wine_quiet "$install_dir/uninstall.exe" /S || fail "the silent uninstall failed: $(cat "$root/wine.out")"
# The uninstaller runs on from a copy of itself: every program of the prefix has ended here.
wineserver -w
[ ! -e "$install_dir" ] || fail "left behind: $(find "$install_dir")"
[ ! -e "$shortcut" ] || fail "the shortcut is still there"
if wine_quiet reg.exe query "$key"; then fail "the uninstall entry is still there"; fi
[ -f "$profile/AppData/Roaming/Velune Desk/workspace.json" ] || fail "the user's data was removed"
[ -f "$profile/AppData/Local/Velune Desk/startup-error.log" ] || fail "the local data was removed"
echo "installer: ok (silent install and uninstall)"
