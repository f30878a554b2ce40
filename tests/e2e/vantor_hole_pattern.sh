#!/usr/bin/env bash
# A bolt-hole circle driven hole by hole: b, a circle of 6 holes on a
# diameter of 2 typed (centre, start and arc kept at their shown defaults),
# X and Y moved by encsim to hole 2's target, where both read 0.0000 in
# green and the bell rings; PgDn shows hole 3's distances; Esc gives the
# set's own values back.
set -u
build=${1:?usage: vantor_hole_pattern.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 2 "MasterMode"

# The first changes from rest may count as possible errors, not steps: move
# a little and zero, so that the moves below count whole.
# Waits up to 20 s for row $1, spaces taken out, to be $2.
wait_row_is() {
  for _ in $(seq 200); do
    [ "$(squeezed_row "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  fail "row $1 is not '$2' (shows '$(squeezed_row "$1")')"
}
# Waits up to 20 s for row $1, spaces taken out, to start otherwise than $2.
wait_moved() {
  for _ in $(seq 200); do
    case "$(squeezed_row "$1")" in "$2"*) ;; *) return 0 ;; esac
    sleep 0.1
  done
  fail "row $1 still shows '$(squeezed_row "$1")'"
}
encsim move x 4
encsim move y 4
wait_moved 10 "X0.0000"
wait_moved 12 "Y0.0000"
key F1
key F2
wait_row 10 "X0.0000"
wait_row 12 "Y0.0000"

key b
wait_row 5 "BoltHoleCircle"
key Enter Enter 2 Enter 6 Enter Enter Enter
wait_row 4 "Hole1of6"
wait_row 10 "X-1.0000"
wait_row 12 "Y0.0000"
key PageDown
wait_row 4 "Hole2of6"
wait_row 10 "X-0.5000"
wait_row 12 "Y-0.8660"

bell() { tm display -p -t "$sess" '#{window_bell_flag}'; }
[ "$(bell)" = 0 ] || fail "bell rung before the hole was reached"
# Hole 2 is at (0.5, 0.866025): 500 and 866 steps of 0.001 away.
encsim move x 500 &
encsim move y 866
wait
wait_row 10 "X0.0000"
wait_row 12 "Y0.0000"  # -0.0000254 shown without its sign
if [ "$term_type" = tmux-256color ]; then
  # PC 10 bright green is ANSI 10.
  for row in 10 12; do
    tm capture-pane -p -e -t "$sess" | sed -n "${row}p" | grep -qF $'\e[92m0' ||
      fail "row $row is not bright green"
  done
fi
for _ in $(seq 50); do [ "$(bell)" = 1 ] && break; sleep 0.1; done
[ "$(bell)" = 1 ] || fail "bell not rung at the hole"

key PageDown
wait_row 4 "Hole3of6"
wait_row 10 "X1.0000"
wait_row 12 "Y0.0000"

key Escape
wait_row_is 4 ""
wait_row 10 "X0.5000"
wait_row 12 "Y0.8660"
wait_row 2 "MasterMode"

key Escape
wait_for "Esc to Quit"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
echo "PASS"
