#!/usr/bin/env bash
# Throughput of the embedded terminal session: a child writes MB megabytes of terminal-like
# text (default 200) through the core into the event sink (a desk-invoke session whose output
# goes to /dev/null); compared with cat of the same bytes to /dev/null.
#
#   bench/terminal_throughput.sh [BUILD_DIR] [MB]      BUILD_DIR defaults to ./build
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
megabytes="${2:-200}"
invoke="$build/bin/desk-invoke"
[[ -x "$invoke" ]] || { echo "no desk-invoke at $invoke (build first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
data="$work/output.txt"
done_file="$work/done"

# Terminal-like output: colour escapes, Chinese and ASCII, so decoding and JSON escaping count.
line="$(printf 'velune 终端输出 \033[32mok\033[0m abcdefghijklmnopqrstuvwxyz 0123456789')"
yes "$line" | head -c "$((megabytes * 1024 * 1024))" > "$data" || true
bytes="$(stat -c %s "$data")"

cat > "$work/cli" <<'CLI'
#!/bin/sh
cat "$BENCH_DATA"
: > "$BENCH_DONE"
CLI
chmod +x "$work/cli"

now() { date +%s%N; }
rate() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.1f", b / 1048576 / (ns / 1e9) }'; }

cat "$data" > /dev/null  # into the page cache

start="$(now)"
cat "$data" > /dev/null
cat_ns=$(($(now) - start))

start="$(now)"
cat "$data" | cat > /dev/null
pipe_ns=$(($(now) - start))

# The session ends when the child has written everything and desk-invoke's input closes.
start="$(now)"
{
  echo "{\"id\":1,\"cmd\":\"spawn_velune_terminal\",\"args\":{\"cwd\":\"$work\"}}"
  while [[ ! -e "$done_file" ]]; do sleep 0.005; done
} | env HOME="$work" XDG_DATA_HOME="$work" VELUNE_BIN="$work/cli" BENCH_DATA="$data" \
    BENCH_DONE="$done_file" "$invoke" > /dev/null
core_ns=$(($(now) - start))

core_rate="$(rate "$bytes" "$core_ns")"
cat_rate="$(rate "$bytes" "$cat_ns")"
printf 'bytes                          %d\n' "$bytes"
printf 'cat to /dev/null               %8.3f s  %8s MiB/s\n' "$(awk -v ns="$cat_ns" 'BEGIN{print ns/1e9}')" "$cat_rate"
printf 'cat | cat to /dev/null         %8.3f s  %8s MiB/s\n' "$(awk -v ns="$pipe_ns" 'BEGIN{print ns/1e9}')" "$(rate "$bytes" "$pipe_ns")"
printf 'core session to /dev/null      %8.3f s  %8s MiB/s\n' "$(awk -v ns="$core_ns" 'BEGIN{print ns/1e9}')" "$core_rate"
printf 'ratio core / cat               %.3f\n' "$(awk -v a="$core_rate" -v b="$cat_rate" 'BEGIN{print a/b}')"
