#!/usr/bin/env bash
# What the line monitor costs the vantor process beside the readout, on the
# simulated port in interrupt mode (nAck from the lines, so that the main
# flow sleeps between its redraws): CPU (user + system, all threads, in
# cores) with X at rest and with X moving at 2000 steps/s, the readout and
# the monitor taking turns three times; the medians side by side.
# Usage: bench/monitor_cost.sh [BUILD_DIR] [SECONDS]   (default build, 3)
set -u
build=${1:-build}
seconds=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/e2e/vantor_common.bash"
ticks=$(getconf CLK_TCK)
cpu_ticks() {
  local sum=0 t
  for t in /proc/"$1"/task/*; do sum=$((sum + $(awk '{ print $14 + $15 }' "$t/stat"))); done
  echo "$sum"
}
# Cores used by process $1 over `seconds`, X at rest (`rest`) or moving.
cost() {
  local pid=$1 t0 c0 t1 c1
  t0=$(date +%s%N)
  c0=$(cpu_ticks "$pid")
  if [ "$2" = rest ]; then sleep "$seconds"; else "$build/encsim" move x $((2000 * seconds)) 2000 >/dev/null; fi
  c1=$(cpu_ticks "$pid")
  t1=$(date +%s%N)
  awk -v c=$((c1 - c0)) -v hz="$ticks" -v ns=$((t1 - t0)) 'BEGIN { printf "%.4f", c / hz / (ns / 1e9) }'
}
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key o
wait_for "IRQ ON"
pid=$(vantor_pid)
readout_rest="" readout_moving="" monitor_rest="" monitor_moving=""
for round in 1 2 3; do
  key r
  wait_row 10 "X"
  sleep 0.5
  readout_rest+=" $(cost "$pid" rest)"
  readout_moving+=" $(cost "$pid" moving)"
  key Escape
  wait_for "Esc to Quit"
  key w
  wait_for "LINE MONITOR"
  sleep 0.5
  monitor_rest+=" $(cost "$pid" rest)"
  monitor_moving+=" $(cost "$pid" moving)"
  key Escape
  wait_for "Esc to Quit"
done
# Polling: the pass that redraws is a time away from the port. The longest
# gap between two reads over a few seconds at rest, readout against monitor.
key o
wait_for "IRQ OFF"
gap() {
  "$build/encsim" health reset >/dev/null
  sleep "$seconds"
  "$build/encsim" health | sed -n 's/^longest_gap_us=//p'
}
readout_gap="" monitor_gap=""
for round in 1 2 3; do
  key r
  wait_row 10 "X"
  sleep 0.3
  readout_gap+=" $(gap)"
  key Escape
  wait_for "Esc to Quit"
  key w
  wait_for "LINE MONITOR"
  sleep 0.3
  monitor_gap+=" $(gap)"
  key Escape
  wait_for "Esc to Quit"
done
key q
key y
wait_exit >/dev/null
rr=$(echo "$readout_rest" | median) rm=$(echo "$readout_moving" | median)
mr=$(echo "$monitor_rest" | median) mm=$(echo "$monitor_moving" | median)
echo "cores used by vantor (all threads), interrupt mode, medians of 3 turns of ${seconds} s:"
printf '%-24s %10s %10s %12s\n' "" readout monitor "difference"
printf '%-24s %10s %10s %12s\n' "X at rest" "$rr" "$mr" "$(awk -v a="$mr" -v b="$rr" 'BEGIN { printf "%+.4f", a - b }')"
printf '%-24s %10s %10s %12s\n' "X at 2000 steps/s" "$rm" "$mm" "$(awk -v a="$mm" -v b="$rm" 'BEGIN { printf "%+.4f", a - b }')"
echo "(each turn: readout$readout_rest / monitor$monitor_rest at rest;" \
  "readout$readout_moving / monitor$monitor_moving moving)"
echo "polling, X at rest: longest gap between reads (us), medians of 3: readout $(echo "$readout_gap" | median)," \
  "monitor $(echo "$monitor_gap" | median)  (each: readout$readout_gap / monitor$monitor_gap)"
