#!/usr/bin/env bash
# What the window costs the vantor process, side by side with the terminal,
# on the simulated port: CPU (user + system, all threads, in cores) while X
# moves at 2000 steps/s for a few seconds, in the readout; then a resize
# storm (300 window sizes) during a move at 1000 steps/s, and what the
# readout shows afterwards (exact: X is the move, E 0).
# Usage: bench/window_cost.sh [BUILD_DIR] [SECONDS]   (default build, 5)
set -u
build=${1:-build}
seconds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/vantor_common.bash"
for tool in Xvfb xdotool; do command -v "$tool" >/dev/null || { echo "needs $tool"; exit 1; }; done
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 SDL_AUDIODRIVER=none
xvfb_pid="" window_pid=""
trap '[ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null && wait "$window_pid"; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null;
      tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)
# All threads but the main flow (the polling sampler, which spins whatever
# shows the screen): what the view itself costs.
cpu_ticks() {
  local sum=0 t
  for t in /proc/"$1"/task/*; do
    [ "${t##*/}" = "$1" ] && continue
    sum=$((sum + $(awk '{ print $14 + $15 }' "$t/stat")))
  done
  echo "$sum"
}
# Cores used by process $1 while X moves `steps` at `rate`.
cost() {
  local pid=$1 steps=$2 rate=$3 t0 c0 t1 c1
  t0=$(date +%s%N)
  c0=$(cpu_ticks "$pid")
  "$build/encsim" move x "$steps" "$rate" >/dev/null
  c1=$(cpu_ticks "$pid")
  t1=$(date +%s%N)
  awk -v c=$((c1 - c0)) -v hz="$ticks" -v ns=$((t1 - t0)) 'BEGIN { printf "%.3f", c / hz / (ns / 1e9) }'
}
steps=$((2000 * seconds))

# The terminal, in tmux.
start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 10 "X0.0000"
terminal=$(cost "$(vantor_pid)" "$steps" 2000)
key Escape
wait_for "Esc to Quit"
key q
wait_for "Are you sure you want to exit? y/n"
key y
[ "$(wait_exit)" = 0 ] || { echo "the terminal's vantor did not end"; exit 1; }

# The window, under Xvfb, in the same folder (settings saved: no message,
# but the positions' question).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
(cd "$run" && exec "$build/vantor" --window >"$work/window.out" 2>"$work/window.err") &
window_pid=$!
win=$(timeout 20 xdotool search --sync --name '^vantor' | head -1)
[ -n "$win" ] || { echo "no window"; exit 1; }
sleep 1
xdotool type --window "$win" n  # the question whether to restore the positions saved
sleep 1
xdotool type --window "$win" r
sleep 1
window=$(cost "$window_pid" "$steps" 2000)
echo "cores used by all threads but the sampler while X moves at 2000 steps/s for ${seconds} s:" \
  "terminal $terminal, window $window"

# A move of 3000 steps at 1000 steps/s from zero, without and then with a
# resize storm (300 window sizes) meanwhile.
storm_run() {
  xdotool key --window "$win" F1
  sleep 0.5
  "$build/encsim" health reset >/dev/null
  "$build/encsim" move x 3000 1000 >/dev/null &
  local move=$! i
  if [ "$1" = storm ]; then
    for i in $(seq 300); do xdotool windowsize "$win" $((640 + (i % 7) * 80)) $((400 + (i % 5) * 60)); done
  fi
  wait "$move"
  sleep 0.5
  local shown gaps longest
  shown=$("$build/xcells" "$win" text 40 | sed -n '10p' | tr -d ' |' | sed 's/^10//')
  gaps=$("$build/encsim" status | sed -n 's/^gaps_flagged_x=//p')
  longest=$("$build/encsim" status | sed -n 's/^longest_gap_us_x=//p')
  echo "$1: row 10 reads '$shown' (exact: X3.0000...E0); gaps flagged $gaps, longest gap ${longest} us"
}
storm_run calm
storm_run storm
