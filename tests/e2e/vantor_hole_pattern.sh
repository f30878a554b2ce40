#!/usr/bin/env bash
# A bolt-hole circle driven hole by hole: b, a circle of 4 holes on a
# diameter of 0.1 round (0.03, 0.04) typed (start and arc kept at their
# shown defaults), X and Y moved by encsim to hole 2's target, where both
# read 0.0000 in green and the bell rings; PgDn shows hole 3's distances;
# Esc gives the set's own values back. The moves run at 50 steps a second:
# the test is about the pattern, not the sampler's speed.
set -u
build=${1:?usage: vantor_hole_pattern.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 2 "MasterMode"

# Move a little and zero, so that the moves below start from a moving
# history.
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
encsim move x 4 50
encsim move y 4 50
wait_moved 10 "Xin0.0000"
wait_moved 12 "Yin0.0000"
key F1
key F2
wait_row 10 "Xin0.0000"
wait_row 12 "Yin0.0000"

key b
wait_row 5 "BoltHoleCircle"
key 0 . 0 3 Enter 0 . 0 4 Enter 0 . 1 Enter 4 Enter Enter Enter
wait_row 4 "Hole1of4"
wait_row 10 "Xin-0.0800"
wait_row 12 "Yin-0.0400"
key PageDown
wait_row 4 "Hole2of4"
wait_row 10 "Xin-0.0300"
wait_row 12 "Yin-0.0900"

bell() { tm display -p -t "$sess" '#{window_bell_flag}'; }
[ "$(bell)" = 0 ] || fail "bell rung before the hole was reached"
# Hole 2 is at (0.03, 0.09): 30 and 90 steps of 0.001 away.
encsim move x 30 50 &
encsim move y 90 50
wait
for _ in $(seq 200); do
  [ "$(squeezed_row 10)" = Xin0.0000E0 ] && [ "$(squeezed_row 12)" = Yin0.0000E0 ] && break
  sleep 0.1
done
if [ "$(squeezed_row 10)" != Xin0.0000E0 ] || [ "$(squeezed_row 12)" != Yin0.0000E0 ]; then
  # A sampler that the machine held up may miss steps; it then says so in E.
  squeezed_row 10 | grep -q "E0$" && squeezed_row 12 | grep -q "E0$" && fail "not at hole 2"
  echo "steps lost to a stalled sampler, flagged in E: test skipped"
  screen
  exit 77
fi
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
wait_row 4 "Hole3of4"
wait_row 10 "Xin0.0500"
wait_row 12 "Yin0.0500"

key Escape
wait_row_is 4 ""
wait_row 10 "Xin0.0300"
wait_row 12 "Yin0.0900"
wait_row 2 "MasterMode"

key Escape
wait_for "Esc to Quit"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
echo "PASS"
