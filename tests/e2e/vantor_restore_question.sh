#!/usr/bin/env bash
# The question about the kept positions on the real binary: Esc asks again
# and starts nothing; n starts from zero and keeps the record it declined as
# vantor.state.old, which copied back is restored by y with no error on the
# simulated port (its lines stand where they were kept); a damaged record's
# line stays on the screen until a key and is on standard error too.
set -u
build=${1:?usage: vantor_restore_question.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

menu="DIGITAL READOUT  Quadrature encoder reader"
# From the menu, through the exit box.
leave() {
  key Escape
  wait_for "Are you sure you want to exit? y/n"
  key y
  [ "$(wait_exit)" = 0 ] || fail "exit code after the exit box"
}

# --- A run that leaves X and Y off their phase 0 (401 and 6 steps).
start_vantor
wait_for "Press any key to continue..."
key_until x "$menu"
key r
wait_row 2 "MasterMode"
# Slowly: a sampler kept off the processor by a busy machine loses no step.
encsim move x 401 250
encsim move y 6
wait_row 10 "Xin0.4010E0"
wait_row 12 "Yin0.0060E0"
key Escape
wait_for "Esc to Quit"
leave
cp "$run/vantor.state" "$work/kept"

# --- Esc asks again; n starts from zero, the record kept beside.
start_vantor
wait_for "Restore positions saved"
key Escape
for _ in $(seq 100); do [ "$(screen | grep -c "Restore positions saved")" -ge 2 ] && break; sleep 0.1; done
[ "$(screen | grep -c "Restore positions saved")" = 2 ] || fail "Esc did not ask again"
sleep 0.5
screen | grep -qF "$menu" && fail "Esc answered the question"
key n
wait_for "$menu"
cmp -s "$run/vantor.state.old" "$work/kept" || fail "vantor.state.old is not the record declined"
key r
wait_row 10 "Xin0.0000E0"
key Escape
wait_for "Esc to Quit"
leave

# --- The record copied back, y: every axis as it was, no error added.
cp "$run/vantor.state.old" "$run/vantor.state"
start_vantor
wait_for "Restore positions saved"
screen | grep -qF "differ" && fail "the simulated lines were taken as moved"
key y
wait_for "$menu"
[ "$(status_of positions)" = restored ] || fail "encsim status does not say the positions were restored"
key r
wait_row 2 "MasterMode"
wait_row 10 "Xin0.4010E0"
wait_row 12 "Yin0.0060E0"
encsim move x 1
wait_row 10 "Xin0.4020E0"
key Escape
wait_for "Esc to Quit"
leave

# --- A damaged record: its line waits for a key, and is on standard error.
printf 'x' >>"$run/vantor.state"
start_vantor
wait_for "vantor.state not used: it is damaged or cut short"
sleep 2
screen | grep -qF "vantor.state not used: it is damaged or cut short" || fail "the line went away"
screen | grep -qF "Press any key to continue..." || fail "no key asked for"
screen | grep -qF "$menu" && fail "the menu came without a key"
grep -qF "vantor: vantor.state not used: it is damaged or cut short" "$work/stderr" ||
  fail "the line is not on standard error"
key Space
wait_for "$menu"
leave
echo "PASS"
