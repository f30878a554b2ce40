#!/usr/bin/env bash
# Positions kept in vantor.state across restarts: after a clean exit and a
# start answered y every coordinate set reads as before; a kill during a
# move leaves the moving axis with one more error and the resting ones as
# saved; kills at random moments while the axes move always leave a sound
# file. The second argument is the number of those kills (20 here, more
# from the benchmark script).
set -u
build=${1:?usage: vantor_positions_kept.sh BUILD_DIR [KILLS]}
kills=${2:-20}
. "$(dirname "$0")/vantor_common.bash"
# A session of its own keeps the tmux server up between the many restarts
# (a server left with no session exits, and a restart may race its exit).
tm new-session -d -s keep "sleep 3600"

sound() { "$build/state_check" "$run/vantor.state" >"$work/check" || fail "state file: $(cat "$work/check")"; }
saved() { sed -n "s/^$1 = //p" "$run/vantor.state"; }
# Waits until rows 10, 12 and 14 all show a value, then prints rows 2-14.
readout_rows() {
  for _ in $(seq 200); do
    local all=1
    for r in 10 12 14; do squeezed_row $r | grep -qE '^[XYZ]D?(in|mm|.)-?[0-9]+\.[0-9]+' || all=0; done
    [ $all = 1 ] && break
    sleep 0.1
  done
  for r in 2 10 12 14; do squeezed_row $r; done
}
kill_vantor() {
  kill -KILL "$(vantor_pid)"
  [ "$(wait_exit)" = 137 ] || fail "vantor was not killed"
}

# --- Move, zero in mode A, quit, start, y: every set reads as before.
start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 2 "MasterMode"
encsim move x 400 200
encsim move y -120 200
key Space
wait_row 2 "ModeA"
key F1
encsim move x 200 200
before=""
for label in ModeA ModeB ModeC ModeD MasterMode; do
  wait_row 2 "$label"
  before+="$(readout_rows)"$'\n'
  key Space
done
wait_row 2 "ModeA"
key Escape
wait_for "Esc to Quit"
written=$(saved sequence)
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
[ "$(wait_exit)" = 0 ] || fail "exit code after the exit box"
sound
[ "$(saved sequence)" -gt "${written:-0}" ] || fail "nothing written at the exit"
[ "$(saved x.at_rest)$(saved y.at_rest)$(saved z.at_rest)" = 111 ] || fail "a clean exit left an axis moving"

start_vantor
answer_restore y
wait_for "DIGITAL READOUT  Quadrature encoder reader"
[ "$(status_of positions)" = restored ] || fail "encsim status does not say the positions were restored"
key r
after=""
for label in ModeA ModeB ModeC ModeD MasterMode; do
  wait_row 2 "$label"
  after+="$(readout_rows)"$'\n'
  key Space
done
[ "$after" = "$before" ] || fail "the sets read differently after the restart:
$before---
$after"

# --- Killed while Y moves: Y shows one error more than saved, X as saved.
"$build/encsim" move y 100000 300 >"$work/mover" 2>&1 &
mover=$!
for _ in $(seq 200); do
  [ "$(saved y.at_rest)$(saved x.at_rest)" = 01 ] && break
  sleep 0.1
done
[ "$(saved y.at_rest)$(saved x.at_rest)" = 01 ] || fail "no write with Y moving and X at rest: $(cat "$work/mover")"
sound
# E as Mode A shows it: the running total less that set's baseline.
ex=$(($(saved x.errors) - $(saved x.error_base_A)))
ey=$(($(saved y.errors) - $(saved y.error_base_A)))
kill_vantor
wait "$mover" 2>/dev/null
sound
start_vantor
wait_for "Y was moving when saved"
screen | grep -qF "X was moving when saved" && fail "X was at rest, yet named as moving"
answer_restore y
wait_for "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 2 "ModeA"
readout_rows >/dev/null
squeezed_row 10 | grep -qE "E$ex\$" || fail "X shows $(squeezed_row 10), saved with E$ex"
squeezed_row 12 | grep -qE "E$((ey + 1))\$" || fail "Y shows $(squeezed_row 12), saved with E$ey while moving"

# --- Kills at random moments while the axes move: the file is always sound.
for i in $(seq "$kills"); do
  "$build/encsim" move x 4000 2000 >/dev/null 2>&1 &
  "$build/encsim" move z -3000 1500 >/dev/null 2>&1 &
  sleep "0.$(printf '%03d' $((RANDOM % 800)))"
  kill_vantor
  wait
  sound
  start_vantor
  answer_restore y
  wait_for "DIGITAL READOUT  Quadrature encoder reader"
  key r
  wait_row 2 "Mode"
done
echo "$kills kills while moving: every state file sound"
key Escape
wait_for "Esc to Quit"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
[ "$(wait_exit)" = 0 ] || fail "exit code after the kills"
# No temporary file left behind. A restore of positions kept while an axis
# moved raises E, which the error log then holds.
files=$(cd "$run" && ls -A | tr '\n' ' ')
case "$files" in
  "encode.cfg quad.hlp vantor.cfg vantor.state ") ;;
  "encode.cfg quad.hlp vantor.cfg vantor.log vantor.state ")
    grep -q "  vantor 3.02 started, port 378h$" "$run/vantor.log" ||
      fail "vantor.log: $(cat "$run/vantor.log")" ;;
  *) fail "files left in the directory: $files" ;;
esac

# --- A sound file with a field the program never writes is refused, the
# field named (the line stays on the terminal's ordinary screen).
if command -v python3 >/dev/null; then
  python3 - "$run/vantor.state" <<'PY'
import sys, zlib
path = sys.argv[1]
lines = open(path).read().splitlines(True)
body = "".join("mode = 99\n" if l.startswith("mode = ") else l for l in lines if not l.startswith("checksum = "))
open(path, "w").write(body + "checksum = %08x\n" % zlib.crc32(body.encode()))
PY
  start_vantor
  # The reason stays on the screen until a key.
  wait_for "its mode is 99"
  screen | tr '\n' ' ' | grep -q "vantor.state not used: its mode is 99, not 0 to 4. *Starting from zero." ||
    fail "no word of the mode out of range"
  key x
  wait_for "Esc to Quit"
  key q
  wait_for "Are you sure you want to exit? y/n"
  key y
  [ "$(wait_exit)" = 0 ] || fail "exit code after a refused state file"
fi
echo "PASS"
