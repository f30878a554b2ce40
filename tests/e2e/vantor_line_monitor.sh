#!/usr/bin/env bash
# The line monitor on the real binary, polling: "w" from the main menu, a
# dead line that encsim makes (X's A line alone) told as a hint and cleared
# with "c", the wiring guide run with the simulated scales on each other's
# pins and its result stored, a jump on X's new lines, and at exit
# vantor.cfg with the lines, encode.cfg with Y reversed and vantor.log with
# the jump.
set -u
build=${1:?usage: vantor_line_monitor.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key w
wait_for "LINE MONITOR"
wait_for "Status pins 10, 11, 12, 13, 15 always 1: open inputs read 1"

for _ in $(seq 20); do echo "byte 1"; echo "byte 0"; done >"$work/dead.txt"
encsim run "$work/dead.txt"
# The count is what the sampler saw (40 unless a busy machine held it up).
wait_for "X: line B (pin 3) has not changed while line A changed "
wait_for " times: check the wire"
wait_for "   on pin 3"
key c
wait_gone "X: line B (pin 3)"

# Moves simulated axis $1 by $2 steps (0: back and forth) again and again,
# slowly as a hand does, until row 21 no longer asks for $3.
moves() {
  for i in $(seq 100); do
    screen | sed -n 21p | grep -qF -- "$3" || return 0
    steps=$2
    [ "$steps" = 0 ] && steps=$((i % 2 ? 20 : -20))
    encsim move "$1" "$steps" 500
  done
  fail "the guide did not go on from '$3'"
}
key g
wait_for "Move X back and forth now"
moves y 0 "Move X back and forth now"
wait_for "Move X in the + direction now"
moves y 8 "Move X in the + direction now"
wait_for "Move Y back and forth now"
wait_for "X: D2,D3 (pins 4,5), direction as set"
moves x 0 "Move Y back and forth now"
wait_for "Move Y in the + direction now"
moves x -8 "Move Y in the + direction now"
wait_for "Move Z back and forth now"
wait_for "Y: D0,D1 (pins 2,3), direction must be reversed"
key Escape
wait_for "Store X on 2,3, Y on 0,1 reversed? y/n"
key y
wait_for "Stored in vantor.cfg"
key n
wait_for "Esc back  g Find the scales  l E log  c clear hints"
wait_row 3 "2D0YA"
wait_row 5 "4D2XA"

# Both of X's new lines at once: a jump, in the log.
encsim byte 0
encsim byte 12
wait_for "X  jump: both lines changed at once"
key l
wait_for "E LOG"
key Escape
wait_for "LINE MONITOR"
key Escape
wait_for "DIGITAL READOUT  Quadrature encoder reader"
key q
key y
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"

grep -qx "lines_x = 2,3" "$run/vantor.cfg" || fail "vantor.cfg: $(cat "$run/vantor.cfg")"
grep -qx "lines_y = 0,1" "$run/vantor.cfg" || fail "vantor.cfg: $(cat "$run/vantor.cfg")"
direction_y=$(sed -n 22p "$run/encode.cfg" | tr -d '\r')
[ "$direction_y" = 1 ] || fail "encode.cfg: Y's direction $direction_y"
grep -q "  vantor 3.02 started, port 378h$" "$run/vantor.log" || fail "vantor.log: $(cat "$run/vantor.log")"
grep -q "  X  lines reassigned: counted on other lines until now, at " "$run/vantor.log" ||
  fail "vantor.log: $(cat "$run/vantor.log")"
grep -q "  X  jump: both lines changed at once, at " "$run/vantor.log" || fail "vantor.log: $(cat "$run/vantor.log")"
echo "PASS"
