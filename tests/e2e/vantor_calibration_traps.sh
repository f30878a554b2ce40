#!/usr/bin/env bash
# The calibration screen's refusals on the real binary, polling: fewer than
# 100 counts asks for the other end again with the first touch kept; a true
# length of 0 asks for the length again with both touches kept; counts lost
# between the touches (a jump of both lines, E rising) refuse both; after
# Tab to mm the length is asked in mm. Then a tool: F1 with it active reads
# 0.0000 for that tool.
set -u
build=${1:?usage: vantor_calibration_traps.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 2 "MasterMode"
wait_row 10 "Xin0.0000E0"

open_calibration() {
  key k
  wait_row 18 "Calibratewhichaxis?"
  key x
  wait_row 1 "CalibrateX"
  key "$@" Enter
  wait_row 22 "Touchoneend,pressEnter"
}

# --- Fewer than 100 counts, then a length of 0: each asked again.
for try in 1 2 3; do
  open_calibration
  key Enter
  wait_row 22 "Touchtheotherend,pressEnter"
  key Enter
  wait_row 23 "Fewerthan100counts:touchagain"
  wait_row 22 "Touchtheotherend,pressEnter"
  other_touch 5080 && break
  [ "$try" = 3 ] && fail "counts were lost three times"
  calibration_again
done
counts=$(squeezed_row 10 | sed 's/^Countsmoved//')
[ "$counts" -ge 4500 ] && [ "$counts" -le 5080 ] 2>/dev/null || fail "counts moved: '$counts'"
unit=$(awk -v n="$counts" 'BEGIN { printf "%.14g", 5 / n }')
wait_row 22 "Truelength(in)["
wait_row 12 "Measured"
squeezed_row 12 | grep -q "in\$" || fail "the length measured has no unit: $(squeezed_row 12)"
key 0 Enter
wait_row 23 "Truelengthmustbeabove0"
wait_row 22 "Truelength(in)["
key 5 Enter
wait_row 14 "Truelength5.000000in"
key y
wait_row 10 "Xin5.0000"

# --- Counts lost between the touches: both refused, nothing stored.
open_calibration
key Enter
wait_row 22 "Touchtheotherend,pressEnter"
# Both of X's lines at once: a jump the decoder can only count as an error.
lines=$(status_of lines)
encsim byte $(((lines & ~3) | ((lines & 3) ^ 3)))
other_touch 200 200 && fail "the touches were taken although E rose"
wait_row 24 "(Eroseby"
wait_row 22 "Touchoneend,pressEnter"
key Escape
wait_row 10 "Xin5."

# --- Tab to mm: the length is asked in mm.
for try in 1 2 3; do
  open_calibration Tab
  key Enter
  wait_row 22 "Touchtheotherend,pressEnter"
  other_touch 200 200 && break
  [ "$try" = 3 ] && fail "counts were lost three times"
  key Escape
  wait_row 2 "Mode"
done
wait_row 22 "Truelength(mm)["
squeezed_row 12 | grep -q "mm\$" || fail "the length measured is not in mm: $(squeezed_row 12)"
key Escape
wait_row 2 "MasterMode"

# --- A tool touched off to read 1: F1 then reads 0 for it.
key t
wait_row 1 "Tools"
key Down s
wait_row 22 "Xreads["
key 1 Enter
wait_row 22 "Zreads["
key Enter
key Escape
wait_row 2 "MasterModeT1"
wait_row 10 "Xin1.0000"
key F1
wait_row 10 "Xin0.0000E0"
wait_row 2 "MasterModeT1"

key Escape
wait_for "Esc to Quit"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
[ "$(sed -n 3p "$run/encode.cfg" | tr -d '\r')" = "$unit" ] ||
  fail "unit_X in encode.cfg: $(sed -n 3p "$run/encode.cfg"), not $unit"
echo "PASS"
