#!/usr/bin/env bash
# A lathe session on the real binary, polling: X calibrated by a known
# length while the calibration screen waits for the second Enter (5080
# counts moved by encsim, 5 typed: 16000.0 ppm when none is lost), then
# read as a diameter,
# speed lines on, tool 1 touched off; at exit encode.cfg holds the new unit
# and vantor.cfg the rest.
set -u
build=${1:?usage: vantor_lathe.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 2 "MasterMode"
wait_row 10 "Xin0.0000E0"

# Counts lost between the touches (E rose) refuse them: the calibration is
# then made again from a new zero.
for try in 1 2 3; do
  key k
  wait_row 18 "Calibratewhichaxis?"
  key x
  wait_row 1 "CalibrateX"
  key Enter
  wait_row 22 "Touchoneend,pressEnter"
  key Enter
  wait_row 22 "Touchtheotherend,pressEnter"
  other_touch 5080 && break
  [ "$try" = 3 ] && fail "counts were lost three times"
  calibration_again
done
# The label stands from the start; the count comes with the Enter.
for _ in $(seq 100); do squeezed_row 10 | grep -q '^Countsmoved[0-9]' && break; sleep 0.1; done
# A sampler that falls behind by a whole cycle loses counts without E: the
# figures are checked against the counts the screen took, which must be
# close to what moved.
counts=$(squeezed_row 10 | sed 's/^Countsmoved//')
[ "$counts" -ge 4500 ] && [ "$counts" -le 5080 ] 2>/dev/null || fail "counts moved: '$counts'"
length=$(awk -v n="$counts" 'BEGIN { printf "%.4f", n * 0.001 }')
ppm=$(awk -v n="$counts" 'BEGIN { printf "%.1f", (n * 0.001 - 5) / 5 * 1e6 }')
unit=$(awk -v n="$counts" 'BEGIN { printf "%.14g", 5 / n }')
wait_row 22 "Truelength(in)[$length]"
key 5 Enter
wait_row 18 "Error(ppm)$ppm"
key y
wait_row 10 "Xin5.0000"

key d
wait_row 18 "Diameterforwhichaxis?"
key x
wait_row 10 "XDin10.0000"
key f
wait_row 11 "0.00in/min"

key t
wait_row 1 "Tools"
key Down s
wait_row 22 "X(dia.)reads[10.0000]"
key 1 2 Enter
wait_row 22 "Zreads[0.0000]"
key Enter
key Escape
wait_row 2 "MasterModeT1"
wait_row 10 "XDin12.0000"

key Escape
wait_for "Esc to Quit"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
[ "$(sed -n 3p "$run/encode.cfg" | tr -d '\r')" = "$unit" ] ||
  fail "unit_X in encode.cfg: $(sed -n 3p "$run/encode.cfg")"
for line in "base_unit_x = in" "diameter_x = 1" "speed_lines = 1" "active_tool = 1"; do
  grep -qxF "$line" "$run/vantor.cfg" || { cat "$run/vantor.cfg"; fail "vantor.cfg lacks '$line'"; }
done
# X at 5 (a radius) reads 12 as a diameter: an offset of -1 radius.
awk -F' = ' '$1 == "tool_1_x" { found = 1; ok = $2 > -1.000001 && $2 < -0.999999 } END { exit !(found && ok) }' \
  "$run/vantor.cfg" || { cat "$run/vantor.cfg"; fail "tool_1_x is not -1"; }
echo "PASS"
