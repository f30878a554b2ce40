#!/usr/bin/env bash
# vantor's first start on the simulated port: no settings file (message and a
# key), the main menu, Read Encoders, a move from encsim shown, Zero All,
# the exit box, and the settings file on disk afterwards.
set -u
build=${1:?usage: vantor_first_start.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

start_vantor
wait_for "ENCODE.CFG file does not exist in current directory.  Loading default settings."
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
wait_for "LPT1 IRQ7"
wait_for "IRQ OFF"
grep -q "378h" "$work/stderr" || fail "no notice about the port at 378h on standard error"
# The terminal's title names the program and each port's backend, as the
# notices on standard error do; no cell of the screen shows it.
expected_title="vantor: $(sed -n 's/^vantor: port \([0-9A-F]*h\): \([a-z]*\).*/\1 \2/p' "$work/stderr" |
  paste -sd, - | sed 's/,/, /g')"
title=$(tm display -p -t "$sess" '#{pane_title}')
[ "$title" = "$expected_title" ] || fail "terminal title '$title', expected '$expected_title'"
screen | grep -qF "378h" && fail "the title's text is on the screen"

# Read Encoders: the lines as they stood at start are every axis's rest,
# so the first step counts and 60 steps show 0.0600 with E0.  The moves
# run at 20 steps a second: a sanitizer build on a busy machine can stall
# for 20 ms, and the test is about the program's flow, not its speed.
key r
wait_row 2 "MasterMode"
wait_row 10 "Xin0.0000"
encsim move x 60 20
wait_row 10 "Xin0.0600"
wait_row 10 "E0"
wait_row 12 "Yin0.0000"
encsim move y -40 20
wait_row 12 "Yin-0.0400"

# Zero All from the menu; the readout then shows 0 without errors.
key Escape
wait_for "Zero All Encoders"
key z
wait_for "Are you sure you want to rezero all encoders,"
key y
wait_gone "Are you sure you want to rezero all encoders,"
key r
wait_row 10 "Xin0.0000E0"
wait_row 12 "Yin0.0000E0"
key Escape
wait_for "Esc to Quit"

# Only a small y leaves.
key Escape
wait_for "Are you sure you want to exit? y/n"
key n
wait_gone "Are you sure you want to exit? y/n"
key q
wait_for "Are you sure you want to exit? y/n"
key y
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
title=$(tm display -p -t "$sess" '#{pane_title}')
[ "$title" != "$expected_title" ] || fail "the terminal's own title was not given back"

[ -f "$run/encode.cfg" ] || fail "no encode.cfg written"
cmp -s "$run/encode.cfg" <(default_settings) || {
  od -c "$run/encode.cfg" | head -20
  fail "encode.cfg is not the file of defaults"
}
files=$(cd "$run" && ls -A | tr '\n' ' ')
[ "$files" = "encode.cfg quad.hlp vantor.cfg vantor.state " ] || fail "files left in the directory: $files"

# A second start reads the file: no message; the question about the kept
# positions, then the menu.
start_vantor
answer_restore n
wait_for "DIGITAL READOUT  Quadrature encoder reader"
screen | grep -qF "does not exist" && fail "message shown although encode.cfg exists"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code on the second run"
echo "PASS"
