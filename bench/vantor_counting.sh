#!/usr/bin/env bash
# Counting in polling and in interrupt mode, side by side in one run of the
# real vantor on the simulated port (default bus time, nAck from the lines):
# three axes moving at once at each rate, RUNS times, every run from a zero
# (F1, F2, F3). Beside every move a bare timing loop measures the machine's
# stalls in that same run.
#
#   bench/vantor_counting.sh BUILD_DIR [RUNS] [RATES...]
#
# Per run: exact (every axis shows the simulated position with E0) or not,
# the CPU the whole process used while the axes moved (cores, from the
# threads' run time), and the bare loop's stalls longer than two step
# periods. Per mode and rate: exact runs out of the unstalled ones (a rate
# counts when 9 of 10 are), the median CPU. At rest: the CPU of the readout
# and of the main menu in each mode. Needs tmux.
set -u
build=${1:?usage: vantor_counting.sh BUILD_DIR [RUNS] [RATES...]}
runs=${2:-10}
shift 2 2>/dev/null || shift $#
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(1000 2000 5000 10000 20000)
unset VANTOR_SIM_BUS_NS  # a PC port's 1 us a byte access
. "$(dirname "$0")/../tests/e2e/vantor_common.bash"

# Run time of every thread of vantor, in ns.
cpu_ns() {
  local pid total=0 t
  pid=$(vantor_pid)
  for t in /proc/"$pid"/task/*/schedstat; do
    total=$((total + $(cut -d' ' -f1 "$t" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
now_ns() { date +%s%N; }
cores() { awk -v c="$1" -v t="$2" 'BEGIN { printf "%.3f", c / t }'; }
shown() { awk -v c="$1" 'BEGIN { printf "%.4f", c / 1000 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2); else print "-" }'; }

rest_cores() {
  local c0 t0
  sleep 0.5
  c0=$(cpu_ns); t0=$(now_ns)
  sleep 3
  cores $(($(cpu_ns) - c0)) $(($(now_ns) - t0))
}

zero_axes() {
  key F1; key F2; key F3
  for row in 10 12 14; do wait_row $row "0.0000E0"; done
}

# One run: every axis by $1 steps at $2 steps/s. Sets run_exact, run_cores,
# run_stalls.
one_run() {
  local steps=$1 rate=$2 period_us c0 t0 c1 t1 row want
  period_us=$((1000000 / rate))
  zero_axes
  "$build/bench_stall_loop" "$(awk -v s="$steps" -v r="$rate" 'BEGIN { print s / r + 0.05 }')" \
    $((2 * period_us)) >"$work/stalls" &
  local loop=$!
  c0=$(cpu_ns); t0=$(now_ns)
  "$build/encsim" move x "$steps" "$rate" & local mx=$!
  "$build/encsim" move y "$steps" "$rate" & local my=$!
  "$build/encsim" move z "$steps" "$rate"
  wait $mx $my
  c1=$(cpu_ns); t1=$(now_ns)
  wait $loop
  run_cores=$(cores $((c1 - c0)) $((t1 - t0)))
  run_stalls=$(sed -n 's/.*stalls>[0-9]*us=\([0-9]*\).*/\1/p' "$work/stalls")
  want=$(shown "$steps")
  run_exact=0
  for _ in $(seq 10); do  # the readout draws the last values
    sleep 0.1
    local ok=1
    for row in 10 12 14; do
      squeezed_row $row | grep -qE -- "${want}E0($|[^0-9])" || ok=0
    done
    [ $ok = 1 ] && { run_exact=1; break; }
  done
  [ $run_exact = 1 ] || echo "    missed at $rate: $(for r in 10 12 14; do squeezed_row $r; done | tr '\n' ' ')"
}

# mode: polling | interrupt
session() {
  local mode=$1 rate i steps exact unstalled stalled exact_all
  for rate in "${rates[@]}"; do
    steps=$((rate / 2))  # half a second a move
    exact=0 unstalled=0 stalled=0 exact_all=0
    : >"$work/cores"
    for i in $(seq "$runs"); do
      one_run "$steps" "$rate"
      echo "$run_cores" >>"$work/cores"
      exact_all=$((exact_all + run_exact))
      if [ "${run_stalls:-0}" -gt 0 ]; then
        stalled=$((stalled + 1))
      else
        unstalled=$((unstalled + 1))
        exact=$((exact + run_exact))
      fi
    done
    local counts=no
    [ $unstalled -gt 0 ] && [ $((exact * 10)) -ge $((unstalled * 9)) ] && counts=yes
    printf '%-9s rate=%-6s exact=%2d/%-2d of unstalled, %2d/%-2d of all, stalled=%-2d counts=%-3s cores_moving=%s\n' \
      "$mode" "$rate" "$exact" "$unstalled" "$exact_all" "$runs" "$stalled" "$counts" \
      "$(median <"$work/cores")"
  done
  printf '%-9s at rest: readout cores=%s' "$mode" "$(rest_cores)"
  key Escape
  wait_for "Esc to Quit"
  printf ' menu cores=%s\n' "$(rest_cores)"
}

uptime
rm -f "$run/encode.cfg"
start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 2 "MasterMode"
session polling
key o
wait_for "IRQ ON"
key r
wait_row 2 "MasterMode"
session interrupt
kill -TERM "$(vantor_pid)"
wait_exit >/dev/null
echo "start-up notice:"; sed 's/^/  /' "$work/stderr"
