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

if [ ! -f "$prefix/.velune-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.velune-ready" ]; then
      rm -rf "$prefix"
      # Wine links the profile's folders to the Unix home: a home of its own keeps them inside.
      mkdir -p "$prefix.home"
      HOME="$prefix.home" wineboot -i >/dev/null 2>&1 </dev/null
      HOME="$prefix.home" wineserver -w
      touch "$prefix/.velune-ready"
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
# nothing to inherit, so a test's output reaches its end when the test does.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$@"
