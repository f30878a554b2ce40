#!/usr/bin/env bash
# A reference mark and a probe on the real binary with the simulated port:
# a zero taught at the mark comes back at the next start although the table
# stood elsewhere then (r at the restore question), the row shows R, and a
# probe's touch sets X's reading at the touch.
set -u
build=${1:?usage: vantor_reference_probe.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

menu="DIGITAL READOUT  Quadrature encoder reader"
leave() {
  key Escape
  wait_for "Esc to Quit"
  key Escape
  wait_for "Are you sure you want to exit? y/n"
  key y
  [ "$(wait_exit)" = 0 ] || fail "exit code after the exit box"
}
wait_row_gone() {
  for _ in $(seq 200); do
    squeezed_row "$1" | grep -qF -- "$2" || return 0
    sleep 0.1
  done
  fail "row $1 still shows '$2'"
}
printf 'ref_x = D6\nprobe = nError\n' >"$run/vantor.cfg"

# In interrupt mode and slowly (10 ms a step), so that a busy machine does
# not keep the sampler from a step; nAck is pulsed by the encoder's lines,
# which the mark and the probe change with.
rate=100

# --- The work's zero at count 30, taught at the mark (count 102).
start_vantor
wait_for "Press any key to continue..."
key_until x "$menu"
wait_for "IRQ OFF"
key o
wait_for "IRQ ON"
key r
wait_row 2 "MasterMode"
encsim ref x 200 100
encsim move x 30 $rate
wait_row 10 "Xin0.0300E0"
key F1
wait_row 10 "Xin0.0000E0"
key n
wait_row 18 "Referencemarkofwhichaxis?"
key x
wait_row 18 "MoveXoveritsreferencemark"
key s
wait_row 19 "Teachingthemark"
encsim move x 120 $rate
wait_row_gone 18 "MoveXoveritsreferencemark"
wait_row 10 "RXin0.1200E0"
# 72 counts of 0.001 in, as the readout added them up.
awk '$1 == "ref_position_x" && $3 > 0.0719999 && $3 < 0.0720001 { found = 1 } END { exit !found }' "$run/vantor.cfg" || fail "vantor.cfg does not keep the mark: $(grep ref_ "$run/vantor.cfg")"
leave

# --- The table moved while the program was off: this start counts from
# a place 80 counts short of where the last one ended, so the mark is at
# 32 and the zero at -40 of the new count.
start_vantor
wait_for "or r: find the reference marks"
encsim ref x 200 30
key r
wait_gone "Restore positions saved"
wait_for "$menu"
key r
wait_row 2 "MasterMode"
wait_row 18 "MoveXoveritsreferencemark"
encsim move x 60 $rate
wait_row_gone 18 "MoveXoveritsreferencemark"
encsim move x -100 $rate
wait_row 10 "RXin0.0000E0"

# --- A probe touching at 0 of this count (moving up) latches there: the
# touch-off makes the reading at the touch minus the tip's radius (0.1 in).
encsim probe x 0
encsim move x 65 $rate
wait_row 20 "TouchX0.0400"
key p
wait_row 18 "Touch-offofwhichaxis?"
key x
wait_row 18 "Edge:e"
key e
wait_row 10 "RXin-0.0750E0"
leave
echo "reference and probe: ok"
