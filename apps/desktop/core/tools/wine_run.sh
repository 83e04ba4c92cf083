#!/bin/sh
# Runs a cross-built Windows program under Wine: wine_run.sh PREFIX PROGRAM [ARGS...]
#
# The prefix lives in the build tree, never in the real home. It is created once, and Wine's
# background services are waited out before any program runs: started by the first program in a
# fresh prefix, they would inherit and hold its standard output open.
set -eu

prefix=$1
shift
case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No crash debugger (a crash must fail, never print a backtrace and exit 0), no Mono or Gecko
# installers, no menu entries written for the desktop.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d;winemenubuilder.exe=d"

# The known folders of a test: Windows gives every process of a user the same profile and
# application data, whatever its environment says. This prefix is a test machine whose folders
# are redirected (the way folder redirection does it, through the user's shell-folder values) to
# the variables that name them, and whose profiles directory is VELUNE_TEST_PROFILES: a test
# sandbox sets those, and it and its children see folders of their own. Every other process
# sees the usual ones, which the user's persistent environment now holds.
redirect_folders() {
  # Through a file: a pipe could be held open by Wine's background services.
  wine cmd.exe /c 'echo %APPDATA%^|%LOCALAPPDATA%^|%USERPROFILE%' </dev/null >"$prefix.folders"
  folders=$(tr -d '\r\n' <"$prefix.folders")
  rm -f "$prefix.folders"
  roaming=${folders%%|*}
  rest=${folders#*|}
  local_data=${rest%%|*}
  profile=${rest#*|}
  case "$roaming|$local_data|$profile" in
    [A-Z]:\\*\|[A-Z]:\\*\|[A-Z]:\\*) ;;
    *) echo "wine_run.sh: the user's folders could not be read: $folders" >&2 && exit 1 ;;
  esac
  set_value() { wine reg.exe add "$1" /v "$2" /t "$3" /d "$4" /f </dev/null >/dev/null 2>&1; }
  env_key='HKCU\Environment'
  set_value "$env_key" APPDATA REG_SZ "$roaming"
  set_value "$env_key" LOCALAPPDATA REG_SZ "$local_data"
  set_value "$env_key" USERPROFILE REG_SZ "$profile"
  set_value "$env_key" VELUNE_TEST_PROFILES REG_SZ "${profile%\\*}"
  shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
  set_value "$shell_folders" AppData REG_EXPAND_SZ '%APPDATA%'
  set_value "$shell_folders" 'Local AppData' REG_EXPAND_SZ '%LOCALAPPDATA%'
  set_value 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList' ProfilesDirectory \
    REG_EXPAND_SZ '%VELUNE_TEST_PROFILES%'
}

if [ ! -f "$prefix/.velune-ready-3" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.velune-ready-3" ]; then
      rm -rf "$prefix"
      # Wine links the profile's folders to the Unix home: a home of its own keeps them inside.
      mkdir -p "$prefix.home"
      export HOME="$prefix.home"
      wineboot -i >/dev/null 2>&1 </dev/null
      redirect_folders
      # Windows (the application's, in its tests) are made by Wine's null display driver,
      # whatever DISPLAY says: the prefix's desktop belongs to whichever program first needs
      # it, and one started without a display, or under an Xvfb that has gone since, would
      # fail every later window with "Invalid window handle".
      wine reg.exe add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
        </dev/null >/dev/null 2>&1
      wineserver -w
      touch "$prefix/.velune-ready-3"
    fi
  ) 9>"$prefix.lock"
fi

export HOME="$prefix.home"
# One server for the whole run, kept for a minute after its last program: a program that starts
# while an idle server is shutting down loses its connection ("recvmsg: Connection reset by
# peer"). Starting it is a no-op when one already runs.
wineserver -p60 >/dev/null 2>&1 || true
# A server that has just started brings up Wine's background services with the first program,
# and they inherit that program's standard output: let a throwaway program start them with
# nothing to inherit.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
# Services Wine starts later, when a program first needs them (the desktop's explorer.exe among
# them), would inherit the program's output all the same and keep it open long after the
# program has ended, so that a test that passed waits for its time limit. The program writes
# to files instead, which are passed on once it has ended (or when this script is stopped).
output=$(mktemp)
errors=$(mktemp)
verdict=$(mktemp)
pass_on() {
  cat "$output"
  cat "$errors" >&2
  rm -f "$output" "$errors" "$verdict"
}
# Under CTest, VELUNE_WINE_TIME_LIMIT (seconds, below the test's own time limit) bounds each
# program: CTest kills this script outright when its limit passes, and the output of a program
# that hung would go with it. A program that has written nothing in a third of that time never
# started (see below) and is started once more, in the time left.
limit=${VELUNE_WINE_TIME_LIMIT:-0}
quiet=$((limit / 3))
started=$(date +%s)
# What is left of the time limit, at least a second; 0 (none) when there is no limit.
time_left() {
  if [ "$limit" -eq 0 ]; then
    echo 0
  else
    left=$((limit - ($(date +%s) - started)))
    echo $((left > 0 ? left : 1))
  fi
}
# Stops the program, saying why in $verdict: "silent" when it has written nothing after $1
# seconds, "late" when it still runs after $2. Sleeps in the background so that a TERM from
# run() ends the watch at once, its sleep included.
watch() {
  trap 'kill "$nap" 2>/dev/null; exit 0' TERM
  sleep "$1" &
  nap=$!
  wait "$nap"
  if [ ! -s "$output" ] && [ ! -s "$errors" ]; then
    echo silent >"$verdict"
    kill "$program" 2>/dev/null
    exit 0
  fi
  sleep $(($2 - $1)) &
  nap=$!
  wait "$nap"
  echo late >"$verdict"
  kill "$program" 2>/dev/null
}
# Run in the background so that a stop is handled at once, not when the program ends; fd 3 keeps
# our standard input for it, which a background program would otherwise not get.
exec 3<&0
# run TIME_LIMIT PROGRAM [ARGS...]; a limit of 0 sets none.
run() {
  time_limit=$1
  shift
  : >"$verdict"
  wine "$@" <&3 3<&- >"$output" 2>"$errors" &
  program=$!
  watcher=
  if [ "$time_limit" -gt 0 ]; then
    watch $((quiet < time_limit ? quiet : time_limit)) "$time_limit" </dev/null >/dev/null 2>&1 3<&- &
    watcher=$!
  fi
  trap 'kill "$program" $watcher 2>/dev/null; pass_on; exit 143' TERM
  trap 'kill "$program" $watcher 2>/dev/null; pass_on; exit 130' INT
  status=0
  wait "$program" || status=$?
  if [ -n "$watcher" ]; then
    kill "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
  fi
  trap - TERM INT
}
run "$(time_left)" "$@"
# Every program run here writes something before it can fail (a test program its first line, a
# tool its error). A failure without a byte on either stream is Wine that never started the
# program (seen once in a full run of the Windows suite, two tests starting side by side): start
# it once more, and say so.
if [ "$status" != 0 ] && [ ! -s "$output" ] && [ ! -s "$errors" ]; then
  if [ "$(cat "$verdict")" = silent ]; then
    echo "wine_run.sh: $1 wrote nothing in $quiet s; starting it again" >&2
  else
    echo "wine_run.sh: Wine ended with status $status before $1 wrote anything; starting it again" >&2
  fi
  run "$(time_left)" "$@"
fi
stopped=$(cat "$verdict")
pass_on
case $stopped in
  silent) echo "wine_run.sh: $1 wrote nothing in $quiet s again; stopped" >&2 && status=124 ;;
  late) echo "wine_run.sh: $1 still ran after its time limit; stopped" >&2 && status=124 ;;
esac
exit "$status"
