#!/usr/bin/env bash
# vantor in interrupt mode on the simulated port, nAck driven by a 20 kHz
# clock: IRQ ON from the menu installs the handler at once, which counts in
# the readout and in the menu, is switched off inside the IRQ Settings
# dialog and back on after it, and the program ended by SIGTERM and by
# Ctrl+C, each running the whole shutdown.
set -u
build=${1:?usage: vantor_interrupt_mode.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
wait_for "IRQ OFF"
key o
wait_for "IRQ ON"
encsim ack 20000
control=$(status_of control)
[ "$control" = 0x10 ] || [ "$control" = 0x11 ] || fail "control register $control after IRQ ON"

key r
wait_row 2 "MasterMode"
for _ in $(seq 50); do
  [ "$(status_of interrupts)" -gt 1000 ] && break
  sleep 0.1
done
[ "$(status_of interrupts)" -gt 1000 ] || fail "the port raises no interrupts"
control=$(status_of control)
[ "$control" = 0x10 ] || [ "$control" = 0x11 ] || fail "control register $control in the readout"
# 60 steps at 20 a second: every step well apart from the next, so that
# the test is about switching the interrupt, not about the platform's
# latency on a busy machine (a sanitizer build can stall for 20 ms).
encsim move x 60 20
wait_row 10 "Xin0.0600"
wait_row 10 "E0"

# Leaving the readout keeps the handler counting.
key Escape
wait_for "Esc to Quit"
encsim move y 40 20
key r
wait_row 12 "Yin0.0400"
key Escape
wait_for "Esc to Quit"

# The IRQ Settings dialog switches the port's interrupt off.
key i
wait_for "Choose which IRQ to use:"
[ "$(status_of control)" = 0x00 ] || fail "interrupt still on in IRQ Settings"
key Escape
wait_gone "Choose which IRQ to use:"
wait_for "IRQ ON"
control=$(status_of control)
[ "$control" = 0x10 ] || [ "$control" = 0x11 ] || fail "control register $control after IRQ Settings"

# SIGTERM: the shutdown runs without waiting for a key.
key r
wait_row 2 "MasterMode"
kill -TERM "$(vantor_pid)"
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code after SIGTERM"
[ "$(sed -n 44p "$run/encode.cfg" | tr -d '\r')" = 1 ] || fail "irq_on not saved as 1"
"$build/encsim" status >/dev/null 2>&1 && fail "encsim still answers after the exit"

# The saved setting comes back; Ctrl+C ends the program the same way.
start_vantor
answer_restore n  # no message: the question about the kept positions, then the menu
wait_for "IRQ ON"
screen | grep -qF "does not exist" && fail "message shown although encode.cfg exists"
key C-c
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code after Ctrl+C"
[ "$(tail -c 2 "$run/encode.cfg")" = 10 ] || fail "encode.cfg not complete after Ctrl+C"
grep -q "Cannot write" "$work/stderr" && fail "the save failed"

# A crash saves nothing: IRQ OFF chosen just before it is not in the file.
start_vantor
answer_restore n
wait_for "IRQ ON"
key o
wait_for "IRQ OFF"
kill -SEGV "$(vantor_pid)"
code=$(wait_exit)
[ "$code" = 139 ] || fail "exit code $code after SIGSEGV (expected the signal's 139)"
[ "$(sed -n 44p "$run/encode.cfg" | tr -d '\r')" = 1 ] || fail "settings saved after a crash"
echo "PASS"
