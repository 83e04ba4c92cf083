#!/bin/sh
# desk_invoke_parity.sh LINUX_DESK_INVOKE WINE_RUN WINDOWS_DESK_INVOKE
#
# Runs the Linux desk-invoke and the Windows one (under Wine) on the same one-shot calls and the
# same session, each in a fresh data directory of its own, and fails on the first answer or exit
# status that differs. The calls avoid answers that name a path, which the systems spell
# differently. Skipped (exit 77) when the Linux build is not there.
set -u

linux=$1
wine_run=$2
windows=$3
[ -x "$linux" ] || { echo "no Linux desk-invoke at $linux: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux/home" "$work/windows/home"

run_linux() {
  env -i PATH=/usr/bin:/bin HOME="$work/linux/home" XDG_DATA_HOME="$work/linux/data" \
    XDG_STATE_HOME="$work/linux/state" VELUNE_CONFIG_DIR="$work/linux/config" \
    VELUNE_DESK_NPM_REGISTRY=http://127.0.0.1:9 "$linux" "$@"
}

# Wine gives a program started from Linux the prefix's own USERPROFILE, APPDATA and
# LOCALAPPDATA, whatever the Linux environment says, and the known folders follow those: set
# from Linux, the sandbox's folders were ignored and the calls wrote into the shared prefix. A
# batch file sets them inside the prefix instead (the prefix's known folders follow the
# variables of the process, see tools/wine_run.sh) and passes its arguments on as they came.
windows_path() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }
sandbox="$work/windows/sandbox.cmd"
mkdir -p "$work/windows/data" "$work/windows/roaming" "$work/windows/config"
{
  printf '@set "USERPROFILE=%s"\r\n' "$(windows_path "$work/windows/home")"
  printf '@set "LOCALAPPDATA=%s"\r\n' "$(windows_path "$work/windows/data")"
  printf '@set "APPDATA=%s"\r\n' "$(windows_path "$work/windows/roaming")"
  printf '@"%s" %%*\r\n' "$(windows_path "$windows")"
  printf '@exit /b %%errorlevel%%\r\n'
} >"$sandbox"

run_windows() {
  VELUNE_CONFIG_DIR="$(windows_path "$work/windows/config")" \
    VELUNE_DESK_NPM_REGISTRY=http://127.0.0.1:9 "$wine_run" cmd.exe /d /c "$(windows_path "$sandbox")" "$@"
}

failures=0
compare() {
  label=$1
  shift
  # The exit status is compared with the answers, sorted (a session answers in completion order);
  # profile identifiers are random in both builds.
  normalise='s/"id":"[0-9a-f-]\{36\}"/"id":"<uuid>"/g'
  linux_out=$( (run_linux "$@" <"$work/input"; echo "exit $?") | sed "$normalise" | sort)
  windows_out=$( (run_windows "$@" <"$work/input"; echo "exit $?") | sed "$normalise" | sort)
  if [ "$linux_out" != "$windows_out" ]; then
    echo "DIFFERS: $label"
    echo "  linux:   $linux_out"
    echo "  windows: $windows_out"
    failures=$((failures + 1))
  else
    echo "same: $label"
  fi
}

: >"$work/input"
# Only an existing directory is stored as the workspace, and each system names its own:
# what the two can agree on is the refusal of a relative one.
compare "a relative workspace" set_workspace_cwd '{"cwd": "项目 one"}'
compare "unknown command" Get_Workspace_Cwd
compare "argument of the wrong type" set_workspace_cwd '{"cwd": 3}'
compare "bad JSON" get_workspace_cwd '{"cwd":'
compare "profiles of a fresh store" get_assistant_profiles
compare "permissions out of range" update_permissions '{"mode": 3}'

cat >"$work/input" <<'LINES'
{"id": 1, "cmd": "stop_velune_terminal"}
not json

{"id": "two", "args": {}}
{"id": 3, "cmd": "nope", "args": {}}
{"id": 4, "cmd": "set_workspace_cwd", "args": {"cwd": "\u00e9/tmp"}}
{"id": 5, "cmd": "get_workspace_cwd", "args": []}
{"id": 6, "cmd": "update_permissions", "args": {"mode": 3}}
LINES
compare "a session" 

# What the Windows calls write goes into the sandbox, never into the prefix's shared profile.
: >"$work/input"
home_path=$(windows_path "$work/windows/home" | sed 's|\\|\\\\|g')
run_windows set_workspace_cwd "{\"cwd\": \"$home_path\"}" <"$work/input" >/dev/null
[ -f "$work/windows/roaming/Velune Desk/workspace.json" ] || {
  echo "DIFFERS: the Windows calls did not write into the sandbox's application data"
  failures=$((failures + 1))
}

[ "$failures" -eq 0 ]
