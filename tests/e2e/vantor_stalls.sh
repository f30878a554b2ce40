#!/usr/bin/env bash
# vantor stopped as a whole (SIGSTOP, a few ms, SIGCONT) in the middle of
# moves: the simulated encoders go on with the clock meanwhile, as on a PC
# that pauses every program. Each run zeroes X (F1) first; afterwards the
# readout shows the simulated move exactly, or E rose. Without a stall, at
# a rate the sampler follows even on a busy machine, the count is exact and
# E stays at the decoder's own count (0: every move goes on from the last
# one). Polling and interrupt mode; then steps made while the menu and a
# setup screen wait count too.
#
# STALL_RATES and STALL_MS (space-separated lists) widen the sweep; each
# run's line goes to standard output: mode rate stall_ms moved shown E.
set -u
build=${1:?usage: vantor_stalls.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"
[ -x "$build/stall" ] || fail "$build/stall not built"

rates=${STALL_RATES:-2000 20000 100000}
stalls=${STALL_MS:-0.5 3 12}
# Rates that the samplers follow even on a busy machine (interrupt delivery
# passes threads that a busy machine may keep waiting for milliseconds).
followed_polling=1000
followed_interrupt=200

# X's count and E on the readout (unit 0.001), once the row has settled.
shown_x=""
shown_e=""
read_x() {
  local row last=""
  for _ in $(seq 100); do
    row=$(squeezed_row 10)
    [ -n "$row" ] && [ "$row" = "$last" ] && break
    last=$row
    sleep 0.1
  done
  shown_x=$(printf '%s\n' "$row" | sed -n 's/^Xin\(-\{0,1\}[0-9]*\.[0-9]*\)E.*/\1/p' |
            awk '{ printf "%d", ($1 < 0 ? $1 * 1000 - 0.5 : $1 * 1000 + 0.5) }')
  shown_e=$(printf '%s\n' "$row" | sed -n 's/.*E\([0-9]*\)$/\1/p')
  [ -n "$shown_x" ] && [ -n "$shown_e" ] || fail "cannot read row 10: '$row'"
}

# Zero X and wait until the readout shows it.
zero_x() {
  for _ in $(seq 20); do
    key F1
    sleep 0.2
    read_x
    [ "$shown_x" = 0 ] && [ "$shown_e" = 0 ] && return 0
  done
  fail "F1 did not zero X"
}

wrong_silent=0
direction=1
run_exact=0
longest_gap_us=0
flagged=0
merged=0
# One move of about 0.15 s at `rate`, with a stall of `ms` after 40 ms.
one_run() {
  local mode=$1 rate=$2 ms=$3
  local steps before after moved pid
  steps=$(awk -v r="$rate" 'BEGIN { printf "%d", r * 0.15 }')
  steps=$((steps * direction))
  direction=$((-direction))
  zero_x
  "$build/encsim" health reset >/dev/null || fail "encsim health reset failed"
  before=$(status_of x)
  "$build/encsim" move x "$steps" "$rate" >/dev/null &
  pid=$!
  if [ "$ms" != 0 ]; then
    sleep 0.04
    "$build/stall" "$(vantor_pid)" "$(awk -v m="$ms" 'BEGIN { printf "%d", m * 1000 }')"
  fi
  wait "$pid" || fail "encsim move failed"
  after=$(status_of x)
  moved=$((after - before))
  read_x
  longest_gap_us=$(status_of longest_gap_us_x)
  flagged=$(status_of gaps_flagged_x)
  merged=$("$build/encsim" health | sed -n 's/^edges_merged=//p')
  echo "$mode $rate $ms $moved $shown_x $shown_e gap_us=$longest_gap_us flagged=$flagged merged=$merged"
  if [ "$shown_x" != "$moved" ] && [ "$shown_e" = 0 ]; then
    wrong_silent=$((wrong_silent + 1))
    echo "  ^ wrong with E unchanged"
  fi
  run_exact=0
  [ "$shown_x" = "$moved" ] && [ "$shown_e" = 0 ] && run_exact=1
}

# Without a stall: exact with E 0. A machine this busy may itself stop the
# sampler for milliseconds now and then; E then rises, rightly: through the
# decoder, or through a flagged gap that the program's own figures explain
# (a gap of two step periods while X moved, or merged nAck edges). A gap
# flagged with neither is a false alarm.
unstalled_run() {
  local rate=$followed_polling
  [ "$1" = interrupt ] && rate=$followed_interrupt
  local period_us=$((1000000 / rate))
  for _ in 1 2 3; do
    one_run "$1" "$rate" 0
    [ "$run_exact" = 1 ] && return 0
    [ "${flagged:-0}" = 0 ] ||
      awk -v g="$longest_gap_us" -v p="$period_us" 'BEGIN { exit !(g >= 2 * p) }' ||
      [ "${merged:-0}" -gt 0 ] || fail "$1: a gap flagged at $rate steps/s with no gap and no merged edge"
  done
  echo "the machine kept stopping the sampler: no unstalled run came out exact"
}

sweep() {
  local mode=$1
  # Leave rest first, so that every run starts from a moving history.
  encsim move x 8 2000
  unstalled_run "$mode"
  for rate in $rates; do
    for ms in $stalls; do
      one_run "$mode" "$rate" "$ms"
    done
  done
}

# Polling: steps made while the menu and a setup screen wait are counted
# (exactly, with E 0, in one of three tries on a busy machine; a try that
# missed steps must show it in E, and a rise of E a gap that explains it).
menu_and_setup_screen() {
  local menu setup
  for _ in 1 2 3; do
    zero_x
    "$build/encsim" health reset >/dev/null || fail "encsim health reset failed"
    key Escape
    wait_for "Esc to Quit"
    encsim move x 500 2000
    key r
    wait_row 2 "MasterMode"
    read_x
    menu="$shown_x E$shown_e"
    key x
    wait_row 1 "XMasterMode"  # the axis's setup screen replaces the readout
    encsim move x -300 2000
    key Escape
    wait_row 2 "MasterMode"
    read_x
    setup="$shown_x E$shown_e"
    echo "menu: 500 steps show as $menu; setup screen: 300 back, $setup"
    [ "$menu" = "500 E0" ] && [ "$setup" = "200 E0" ] && return 0
    { [ "${menu% *}" != 500 ] && [ "${menu#* }" = E0 ]; } && fail "steps at the menu lost with E 0"
    { [ "${setup% *}" != 200 ] && [ "${setup#* }" = E0 ]; } &&
      fail "steps in the setup screen lost with E 0"
    # 2000 steps/s: a gap of two periods is 1000 us.
    [ "$(status_of gaps_flagged_x)" = 0 ] ||
      awk -v g="$(status_of longest_gap_us_x)" 'BEGIN { exit !(g >= 1000) }' ||
      fail "a gap flagged at the menu or in the setup screen with no gap to explain it"
  done
  echo "the machine kept stopping the sampler: no try at the menu came out exact"
}

start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 2 "MasterMode"
sweep polling
menu_and_setup_screen
key Escape
wait_for "Esc to Quit"
key o
wait_for "IRQ ON"
key r
wait_row 2 "MasterMode"
sweep interrupt
[ "$wrong_silent" = 0 ] || fail "$wrong_silent runs counted wrong with E unchanged"
echo "PASS"
