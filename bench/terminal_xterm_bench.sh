#!/bin/sh
# terminal_xterm_bench.sh - the terminal host in a real terminal that draws
# its pixels: nomwyck2 in Debian's xterm (as a VT340 with 256 colour
# registers, 120x45 cells of 6x13 pixels: the picture at scale 2) under
# Xvfb, once with each way of drawing. SIGINT (the break key) in flash
# phase 1 ends the show at caption screen 2 (~32.8 s); over flash phases 1-4
# (7 s to 32 s) the CPU of nomwyck2, of xterm and of the X server, and the
# bytes nomwyck2 wrote to the terminal over the whole run (its --stats).
#
#   bench/terminal_xterm_bench.sh build/nomwyck2 [sixel cells ...]
set -eu

binary=$1
shift
modes=${*:-sixel cells}
for tool in Xvfb xterm; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "  skipped: $tool is not installed (scripts/install-deps test)"
    exit 0
  fi
done

dir=$(mktemp -d)
server=""
terminal=""
cleanup() {
  [ -n "$terminal" ] && kill "$terminal" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$dir/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
display=":$(cat "$dir/display")"

ticks=$(getconf CLK_TCK)
# User and system CPU of a process, in clock ticks.
cpu() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
percent() { awk -v a="$1" -v b="$2" -v t="$ticks" 'BEGIN { printf "%.2f", 100 * (b - a) / t / 25 }'; }

for mode in $modes; do
  rm -f "$dir/pid" "$dir/stats"
  DISPLAY=$display NOMWYCK2_HOST=terminal NOMWYCK2_TERMINAL_GRAPHICS=$mode \
    xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -geometry 120x45 \
    -e sh -c 'echo $$ > "$0/pid"; exec "$1" --stats 2> "$0/stats"' "$dir" "$binary" &
  terminal=$!
  for _ in $(seq 200); do [ -s "$dir/pid" ] && break; sleep 0.05; done
  show=$(cat "$dir/pid")
  start=$(date +%s.%N)
  at() { sleep "$(awk -v s="$start" -v t="$1" -v n="$(date +%s.%N)" 'BEGIN { d = s + t - n; print (d > 0 ? d : 0) }')"; }
  at 7
  s0=$(cpu "$show"); t0=$(cpu "$terminal"); x0=$(cpu "$server")
  at 8
  kill -INT "$show" 2>/dev/null || true
  at 32
  s1=$(cpu "$show"); t1=$(cpu "$terminal"); x1=$(cpu "$server")
  wait "$terminal" 2>/dev/null || true
  terminal=""
  ran=$(awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }')
  bytes=$(sed -n 's/.* \([0-9]*\) bytes written.*/\1/p' "$dir/stats" 2>/dev/null | head -n 1)
  echo "  xterm 120x45, $(sed -n 's/.*terminal graphics: \([a-z]*\),.*/\1/p' "$dir/stats" | head -n 1) (asked: $mode):" \
    "flash phases 1-4: nomwyck2 $(percent "$s0" "$s1") %, xterm $(percent "$t0" "$t1") %," \
    "X server $(percent "$x0" "$x1") % of one core;" \
    "whole run ${ran} s, $(awk -v b="${bytes:-0}" -v r="$ran" 'BEGIN { printf "%.0f", b / r }') bytes/s to the terminal"
done
