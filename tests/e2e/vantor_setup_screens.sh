#!/usr/bin/env bash
# Settings made through the setup screens reach encode.cfg at exit: a
# counting unit on the X master mode page, mm to inch in its conversion box
# (F2), and a rotary Z axis with 360 counts a turn from the readout's rotary
# question.
set -u
build=${1:?usage: vantor_setup_screens.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 2 "MasterMode"

# X master mode: the counting unit.
key x
wait_row 1 "XMasterMode"
wait_row 10 "UnittoCountby0.00100000000000"
key u
wait_row 22 "Entercountingunit"
key 0 . 0 0 0 5 Enter
wait_row 10 "UnittoCountby0.00050000000000"

# The conversion box: on (inch to mm), then mm to inch.
key F2
wait_row 5 "Conversionsetup"
wait_for "C o n v e r s i o n   s e t u p"
wait_row 9 "ConversionOff"
key c
wait_row 11 "inchTOmmOn"
key m
wait_row 13 "mmTOinchOn"
wait_row 11 "inchTOmmOff"
key Escape
wait_gone "C o n v e r s i o n   s e t u p"
wait_row 1 "XMasterMode"
wait_row 10 "UnittoCountby0.00050000000000"
key Escape
wait_row 2 "MasterMode"
wait_row 10 "C"

# Z rotary, 360 counts in a turn.
key r
wait_row 18 "Forwhichaxis?X,YorZ"
key z
wait_row 1 "ZAxisRotarySettings"
key n
wait_row 21 "#ofcountsin360degrees"
key 3 6 0 Enter
wait_row 13 "360"
key Escape
wait_row 2 "MasterMode"
wait_row 14 "R"

key Escape
wait_for "Esc to Quit"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"

[ -f "$run/encode.cfg" ] || fail "no encode.cfg written"
line() { sed -n "${1}p" "$run/encode.cfg" | tr -d '\r'; }
check() { [ "$(line "$1")" = "$2" ] || fail "line $1 of encode.cfg is '$(line "$1")', not '$2' ($3)"; }
check 3 0.0005 "unit_X"
check 5 1 "unit_Z, forced on a rotary axis"
check 24 2 "counter_X.unit_mode, mm to inch"
check 26 0 "counter_Z.unit_mode"
check 34 1 "rotary_Z"
check 40 360 "counts_360_Z"
check 32 0 "rotary_X"
echo "PASS"
