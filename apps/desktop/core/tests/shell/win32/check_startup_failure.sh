#!/bin/sh
# check_startup_failure.sh WINE_RUN EXE: velune-desk.exe with the real WebView2 loader and no
# runtime (none runs under Wine) reports the failed start: exit status 1, the message on
# standard error, and the same message in the log under the local application-data folder,
# replacing an earlier log.
set -eu
wine_run=$1
exe=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
local_data="$root/local"
mkdir -p "$local_data/Velune Desk"
printf 'an earlier failure\n' >"$local_data/Velune Desk/startup-error.log"
windows_path() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }

# Wine gives a program started from Linux the prefix's own LOCALAPPDATA; set inside the
# prefix, the variable is what the known folder follows (see wine_run.sh).
status=0
"$wine_run" cmd.exe /d /c "set LOCALAPPDATA=$(windows_path "$local_data")&& $(windows_path "$exe")" \
  >"$root/stdout" 2>"$root/stderr" || status=$?
fail() {
  echo "FAIL: $*"
  echo "--- standard error:"
  cat "$root/stderr"
  exit 1
}
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
log="$local_data/Velune Desk/startup-error.log"
[ -f "$log" ] || fail "no startup-error.log under the local application-data folder"
cmp -s "$log" "$root/stderr" || fail "the log and standard error differ: $(cat "$log")"
first=$(sed -n 1p "$root/stderr")
[ "$first" = "Velune Desk failed to start." ] || fail "first line: $first"
sed -n 3p "$root/stderr" | grep -q "WebView2" || fail "the error does not name WebView2"
grep -qx "If WebView2 is missing, install Microsoft Edge WebView2 Runtime, then retry." \
  "$root/stderr" || fail "no remedy line"
[ "$(tail -n 1 "$root/stderr")" = 'Log: %LOCALAPPDATA%\Velune Desk\startup-error.log' ] ||
  fail "last line: $(tail -n 1 "$root/stderr")"
if grep -q "an earlier failure" "$log"; then fail "the earlier log was appended to"; fi
if grep -q "$(printf '\r')" "$log"; then fail "the log holds carriage returns"; fi
echo "startup failure: ok ($(sed -n 3p "$root/stderr"))"
