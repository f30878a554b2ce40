#!/usr/bin/env bash
# What the live view costs and how quickly it follows the screen, measured on
# a running vantor on the simulated port (in tmux, as the end-to-end tests
# run it), with headless chromium as the first viewer:
#  - delay from a one-step move by encsim to the page drawing the changed row
#    (median and worst of 20; includes the readout's own sampling and drawing);
#  - CPU time of the server's threads per viewer, with 1 and 21 viewers while
#    X moves all the time;
#  - steps lost by the polling sampler at two step rates with no viewer and
#    with 20, the two side by side in turns (on a loaded machine the losses
#    come from the machine's own pauses: compare the two columns, not zero).
# Usage: bench/live_view.sh [BUILD_DIR]   (default build)
set -u
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/vantor_common.bash"
helper="$here/../tests/e2e/live_view.py"
browser=$(command -v chromium) || { echo "needs chromium"; exit 1; }
port=$(python3 "$helper" free-port)
base="http://127.0.0.1:$port/"
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --disable-dev-shm-usage --hide-scrollbars)
[ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
now_ms() { date +%s%3N; }
browser_pid=
stop_browser() {
  [ -n "$browser_pid" ] && kill "$browser_pid" 2>/dev/null && wait "$browser_pid" 2>/dev/null
  browser_pid=
}
trap 'stop_browser; tm kill-server 2>/dev/null; rm -rf "$work"' EXIT

vantor_args="--serve $port"
start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 10 "X0.0000"
pid=$(vantor_pid)
"$browser" "${flags[@]}" --user-data-dir="$work/profile" --enable-logging=stderr --v=0 "$base?log" \
  2>"$work/browser.log" >/dev/null &
browser_pid=$!
for _ in $(seq 100); do grep -q "vantor-row" "$work/browser.log" && break; sleep 0.1; done

# ---- delay ------------------------------------------------------------------
delays=()
for _ in $(seq 20); do
  start=$(now_ms)
  encsim move x 1
  t=""
  for _ in $(seq 100); do
    t=$(grep -o "vantor-row [0-9]* 10 " "$work/browser.log" | awk -v s="$start" '$2 >= s {print $2; exit}')
    [ -n "$t" ] && break
    sleep 0.02
  done
  [ -n "$t" ] && delays+=($((t - start)))
  sleep 0.3
done
sorted=$(printf '%s\n' "${delays[@]}" | sort -n)
echo "delay, one step to the page: median $(echo "$sorted" | sed -n "$(((${#delays[@]} + 1) / 2))p") ms," \
  "worst $(echo "$sorted" | tail -1) ms (${#delays[@]} moves)"

# ---- CPU per viewer -----------------------------------------------------------
# Nanoseconds on the CPU of the server's named threads.
server_ns() {
  local sum=0 tid
  for tid in /proc/"$pid"/task/*; do
    case "$(cat "$tid/comm" 2>/dev/null)" in
      vantor-http | vantor-view | vantor-listen) sum=$((sum + $(cut -d' ' -f1 "$tid/schedstat"))) ;;
    esac
  done
  echo "$sum"
}
# CPU of the server over 6 s of X moving at 2000 steps a second.
window() {
  "$build/encsim" move x 20000 2000 &
  local mover=$!
  sleep 1
  local a b
  a=$(server_ns)
  sleep 6
  b=$(server_ns)
  wait "$mover"
  echo $(((b - a) / 6))
}
one=$(window)
python3 "$helper" viewers "$base" 20 16 >"$work/viewers" &
viewers=$!
sleep 1
twenty_one=$(window)
wait "$viewers"
pct() { awk -v n="$1" 'BEGIN{printf "%.2f%%", n / 1e7}'; }  # ns per second as % of a core
echo "server CPU with X moving: 1 viewer $(pct "$one"), 21 viewers $(pct "$twenty_one")" \
  "of a core; each added viewer $(pct $(((twenty_one - one) / 20)))" \
  "($(cat "$work/viewers"))"

# ---- the sampler with and without viewers --------------------------------------
stop_browser
x_counts() { squeezed_row 10 | sed 's/^X\([-0-9.]*\)E.*/\1/' | awk '{printf "%d", $1 * 1000 + ($1 < 0 ? -0.5 : 0.5)}'; }
lost_in_move() {  # steps lost by one move of 2000 at rate $1, from rest
  local before after
  sleep 0.3
  before=$(x_counts)
  encsim move x 2000 "$1"
  sleep 0.3
  after=$(x_counts)
  echo $((2000 - (after - before)))
}
turns=8
for rate in 2000 10000; do
  lost0=0 lost20=0 exact0=0 exact20=0
  for _ in $(seq $turns); do
    l=$(lost_in_move "$rate")
    lost0=$((lost0 + l))
    [ "$l" -le 0 ] && exact0=$((exact0 + 1))
    python3 "$helper" viewers "$base" 20 3 >/dev/null &
    viewers=$!
    sleep 1
    l=$(lost_in_move "$rate")
    lost20=$((lost20 + l))
    [ "$l" -le 0 ] && exact20=$((exact20 + 1))
    wait "$viewers"
  done
  echo "sampler at $rate steps/s: no viewer $exact0/$turns moves exact, $lost0 steps lost;" \
    "20 viewers $exact20/$turns exact, $lost20 lost"
done
