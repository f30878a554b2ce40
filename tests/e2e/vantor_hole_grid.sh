#!/usr/bin/env bash
# A grid of holes driven hole by hole: g, 2 rows of 3 holes from the corner
# (0.01, 0.02), 0.05 apart along the grid's X and 0.03 along its Y, the
# grid turned by 90 degrees. X and Y moved by encsim to hole 2's target,
# where both read 0.0000 in green and the bell rings; PgDn twice shows
# hole 4 (the second row runs back); Esc gives the set's own values back.
# Then an arc in steps, typed with Tab for its cusp height, runs its step
# line. The moves run at 50 steps a second: the test is about the pattern,
# not the sampler's speed.
set -u
build=${1:?usage: vantor_hole_grid.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 2 "MasterMode"

# Waits up to 20 s for row $1, spaces taken out, to be $2.
wait_row_is() {
  for _ in $(seq 200); do
    [ "$(squeezed_row "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  fail "row $1 is not '$2' (shows '$(squeezed_row "$1")')"
}

key g
wait_row 5 "HoleGrid"
key 0 . 0 1 Enter 0 . 0 2 Enter 2 Enter 3 Enter 0 . 0 5 Enter 0 . 0 3 Enter 9 0 Enter
wait_row 4 "Hole1of6"
wait_row 10 "Xin-0.0100"
wait_row 12 "Yin-0.0200"
key PageDown
wait_row 4 "Hole2of6"
wait_row 10 "Xin-0.0100"
wait_row 12 "Yin-0.0700"

bell() { tm display -p -t "$sess" '#{window_bell_flag}'; }
[ "$(bell)" = 0 ] || fail "bell rung before the hole was reached"
# Hole 2 is at (0.01, 0.07): 10 and 70 steps of 0.001 away.
encsim move x 10 50 &
encsim move y 70 50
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

# Hole 4 is (-0.02, 0.12): the second row starts above the first's end.
key PageDown
wait_row 4 "Hole3of6"
key PageDown
wait_row 4 "Hole4of6"
wait_row 10 "Xin0.0300"
wait_row 12 "Yin-0.0500"

key Escape
wait_row_is 4 ""
wait_row 10 "Xin0.0100"
wait_row 12 "Yin0.0700"

# An inside arc of radius 1 round (0.01, 0.07), a 0.25 cutter, a quarter
# turn with cusps of at most 0.001 (47 steps of 1.915 degrees): the
# cutter's centre runs on a circle of 0.875, step 0 on its +X side.
key a
wait_row 5 "ArcinSteps"
key 0 . 0 1 Enter 0 . 0 7 Enter 1 Enter 0 Enter 9 0 Enter 1 Enter 0 . 2 5 Enter Tab
wait_row 19 "Tab:stepangleorcusp"
key 0 . 0 0 1 Enter
wait_row 4 "Step0of47"
wait_row 10 "Xin-0.8750"
wait_row 12 "Yin0.0000"
key PageUp
wait_row 4 "Step47of47"
wait_row 10 "Xin0.0000"
wait_row 12 "Yin-0.8750"
key Escape
wait_row_is 4 ""

key Escape
wait_for "Esc to Quit"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
echo "PASS"
