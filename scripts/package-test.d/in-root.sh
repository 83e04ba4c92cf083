#!/bin/sh
# Runs inside the Debian root under dbus-run-session: starts the installed application from its
# desktop entry under Xvfb and checks the window, the packaged CLI and a terminal session.
set -eu

say() { echo "in-root: $*"; }
fail() {
  echo "in-root: FAILED: $*" >&2
  exit 1
}

entry=/usr/share/applications/com.velune.desk.desktop
cli=/usr/share/velune-desk/velune/dist/cli.js

desktop-file-validate "$entry" || fail "the desktop entry does not validate"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
program=$(command -v "${exec_line%% *}") || fail "the Exec line names no installed program: $exec_line"
[ "$program" = /usr/bin/velune-desk ] || fail "the Exec line starts $program"
say "desktop entry valid; Exec=$exec_line starts $program"
say "node: $(node --version 2>&1 || echo missing); packaged CLI --version: $(node "$cli" --version 2>&1)"

export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
Xvfb :7 -screen 0 1600x1000x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
for _ in $(seq 1 100); do [ -S /tmp/.X11-unix/X7 ] && break; sleep 0.1; done
export DISPLAY=:7
# Services the bus starts from now on (portals, the accessibility bus) see the display too.
dbus-update-activation-environment DISPLAY HOME XDG_RUNTIME_DIR
# Accessibility on, as a desktop turns it on for a screen reader: applications started from now on
# join the accessibility bus, where drive-window.py finds the page.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null || fail "no accessibility bus"

# What a hostile environment would set: a release build ignores the automation switch and keeps
# the inspector port closed.
port=$((40000 + $$ % 20000))
export VELUNE_DESK_AUTOMATION=1 WEBKIT_INSPECTOR_SERVER="127.0.0.1:$port"

gio launch "$entry" || fail "gio launch could not start the desktop entry"
window=
for _ in $(seq 1 300); do
  window=$(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Velune Desk": .* 1280x800+.*/\1/p' | head -n 1)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || fail "no window \"Velune Desk\" within a minute"
# The window's own process: the root shares the host's process table, so a name search could
# find another velune-desk on the machine.
app=$(xprop -id "$window" _NET_WM_PID | sed -n 's/.* = \([0-9]*\)$/\1/p')
[ -n "$app" ] || fail "the window names no process"
say "window $window of process $app"
props=$(xprop -id "$window" WM_CLASS _GTK_APPLICATION_ID _NET_WM_ICON | cut -c1-120 | head -n 3)
echo "$props" | grep -q 'WM_CLASS(STRING) = "velune-desk", "velune-desk"' || fail "WM_CLASS: $props"
echo "$props" | grep -q '_GTK_APPLICATION_ID(UTF8_STRING) = "com.velune.desk"' || fail "application id: $props"
echo "$props" | grep -q '_NET_WM_ICON(CARDINAL) = ' || fail "the window has no icon: $props"
say "WM_CLASS velune-desk, application id com.velune.desk, icon from the installed theme"

python3 /tmp/package/drive-window.py "Desk 捆绑" || fail "driving the window failed"

# The session's child: node running the packaged copy, started by the window with VELUNE_DESK set.
child=
for _ in $(seq 1 150); do
  for pid in $(pgrep -P "$app" -x node || true); do
    # shellcheck disable=SC2046
    set -- $(tr '\0' ' ' <"/proc/$pid/cmdline")
    if [ $# -eq 2 ] && [ "${1##*/}" = node ] && [ "$2" = "$cli" ] &&
      tr '\0' '\n' <"/proc/$pid/environ" | grep -q '^VELUNE_DESK='; then
      child=$pid
    fi
  done
  [ -n "$child" ] && break
  sleep 0.2
done
if [ -z "$child" ]; then
  ps -eo pid,ppid,stat,etime,args >&2
  fail "no terminal session running $cli under the window (process $app)"
fi
say "terminal session: process $child runs node $cli"

hex=$(printf '%04X' "$port")
if awk -v p=":$hex" '$2 ~ p"$" && $4 == "0A"' /proc/net/tcp | grep -q .; then
  fail "the inspector port $port is open"
fi
say "VELUNE_DESK_AUTOMATION=1 ignored: no inspector on port $port"

begin=$(date +%s%N)
velune-desk || fail "a second start exited with $?"
say "a second start handed over to the running window and exited 0 after $((($(date +%s%N) - begin) / 1000000)) ms"
count=$(xwininfo -root -children | grep -c '"Velune Desk": .* 1280x800+' || true)
[ "$count" = 1 ] || fail "$count windows after the second start"
kill -0 "$app" || fail "the first instance ended"

kill "$app" "$child" 2>/dev/null || true
