#!/usr/bin/env bash
# The real vantor on the simulated port at its default bus time, three axes
# moving at once, in polling mode and in interrupt mode (nAck from the lines,
# and from a clock at twice the step rate), each rate repeated; beside every
# move a bare timing loop measures the machine's stalls in that same run.
#
#   bench/vantor_live.sh BUILD_DIR [RUNS] [RATES...]
#
# For each move it prints whether every axis showed exactly the simulated
# position (and no new read errors), the CPU the whole vantor process used
# (cores), and the bare loop's stalls (count per second above 10 us, count
# above one step period, longest). Needs tmux.
set -u
build=${1:?usage: vantor_live.sh BUILD_DIR [RUNS] [RATES...]}
runs=${2:-10}
shift 2 2>/dev/null || shift $#
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(10000 20000 50000 100000)
unset VANTOR_SIM_BUS_NS  # the default: a PC port's 1 us a byte access
. "$(dirname "$0")/../tests/e2e/vantor_common.bash"

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$(vantor_pid)/stat"; }
now_ns() { date +%s%N; }
# The three axis rows of the readout, spaces taken out: value and errors.
axes() { for r in 10 12 14; do squeezed_row $r; done | tr '\n' ' '; }
# Counts shown as the readout prints them (unit 0.001, four decimals).
shown() { awk -v c="$1" 'BEGIN { printf "%.4f", c / 1000 }'; }

# One move of every axis by $1 steps at $2 steps/s; prints the figures.
measure() {
  local steps=$1 rate=$2 label=$3 period_us before_cpu before_t after_cpu after_t
  period_us=$((1000000 / rate))
  "$build/bench_stall_loop" "$(awk -v s="$steps" -v r="$rate" 'BEGIN { print s / r + 0.1 }')" "$period_us" \
    >"$work/stalls" &
  local loop=$!
  before_cpu=$(cpu_ticks); before_t=$(now_ns)
  "$build/encsim" move x "$steps" "$rate" & local mx=$!
  "$build/encsim" move y "$steps" "$rate" & local my=$!
  "$build/encsim" move z "$steps" "$rate"
  wait $mx $my
  after_cpu=$(cpu_ticks); after_t=$(now_ns)
  wait $loop
  sleep 0.3  # the readout draws the last values
  expect=$((expect + steps))
  local want row ok=exact
  want=$(shown "$expect")
  for row in 10 12 14; do
    squeezed_row $row | grep -qF -- "$want" || ok=MISSED
    squeezed_row $row | grep -qE "E${errors_at_rest}\$|E${errors_at_rest}[^0-9]" || ok=MISSED
  done
  local cores
  cores=$(awk -v c=$((after_cpu - before_cpu)) -v hz="$ticks" -v t=$((after_t - before_t)) \
    'BEGIN { printf "%.2f", c / hz / (t / 1e9) }')
  printf '%-10s rate=%-6s %-6s cores=%s %s\n' "$label" "$rate" "$ok" "$cores" "$(cat "$work/stalls")"
  [ "$ok" = exact ] || echo "           shown: $(axes) wanted $want"
}

idle_cores() {
  local before_cpu before_t
  before_cpu=$(cpu_ticks); before_t=$(now_ns)
  sleep 2
  awk -v c=$(($(cpu_ticks) - before_cpu)) -v hz="$ticks" -v t=$(($(now_ns) - before_t)) \
    'BEGIN { printf "%.3f", c / hz / (t / 1e9) }'
}

# mode: polling | lines | clock
session() {
  local mode=$1
  rm -f "$run/encode.cfg"  # every session from the defaults (IRQ OFF)
  start_vantor
  wait_for "Press any key to continue..."
  key_until x "DIGITAL READOUT  Quadrature encoder reader"
  if [ "$mode" != polling ]; then
    key o
    wait_for "IRQ ON"
  fi
  key r
  wait_row 2 "MasterMode"
  # From the lines at start every step counts.
  expect=0
  errors_at_rest=0
  [ "$mode" = clock ] && encsim ack 2000
  for a in x y z; do encsim move $a 4 200; done
  expect=4
  sleep 0.3
  [ "$mode" = polling ] || echo "interrupt mode, handler installed, idle: cores=$(idle_cores)"
  local rate i steps
  for rate in "${rates[@]}"; do
    steps=$((rate / 5))  # 0.2 s a move
    [ "$mode" = clock ] && encsim ack $((2 * rate))
    for i in $(seq "$runs"); do
      measure "$steps" "$rate" "$mode"
      expect=$((expect - steps))  # alternate directions: positions stay small
      encsim move x "-$steps" "$rate" & local p1=$!
      encsim move y "-$steps" "$rate" & local p2=$!
      encsim move z "-$steps" "$rate"
      wait $p1 $p2
    done
  done
  kill -TERM "$(vantor_pid)"
  wait_exit >/dev/null
  echo "start-up notice:"; sed 's/^/  /' "$work/stderr"
}

uptime
for mode in polling lines clock; do session $mode; done
