# The machine with no parport modules loaded: both programs run on the
# simulated port and say why; then parport_pc alone, then ppdev with a port
# that has no IRQ.

bare_pexmo() {
  pexmo 378 raw >/tmp/out 2>/tmp/err || fail "pexmo exited $?"
  cat /tmp/err
  grep -q "port 378h: simulated (no parport modules loaded" /tmp/err || fail "no notice"
  pexmo_form raw /tmp/out
}

bare_vantor() {
  start_vantor root || return 1
  wait_for "Press any key to continue..." || return 1
  cat "$vrun/stderr"
  grep -q "port 378h: simulated (no parport modules loaded" "$vrun/stderr" || fail "no notice"
  [ "$(status_of backend root)" = sim ] || fail "encsim status: not the simulated port"
  kill -TERM "$(vantor_pid)"
  code=$(wait_exit) || return 1
  [ "$code" = 0 ] || fail "exit code $code after SIGTERM"
}

check bare_pexmo_simulated bare_pexmo
check bare_vantor_simulated bare_vantor

# parport_pc without ppdev: no device node; then ppdev, and a port that
# parport_pc was given no IRQ for.
bare_no_ppdev() {
  insmod /modules/parport.ko && insmod /modules/parport_pc.ko io=0x378 irq=none
  pexmo 378 raw >/dev/null 2>/tmp/err || fail "pexmo exited $?"
  cat /tmp/err
  grep -q "port 378h: simulated (no /dev/parport0, the ppdev module is not loaded" /tmp/err ||
    fail "no notice"
}

bare_no_irq() {
  insmod /modules/ppdev.ko
  for _ in $(seq 50); do
    [ -e /dev/parport0 ] && break
    sleep 0.1
  done
  cat /proc/sys/dev/parport/parport0/irq
  pexmo 378 raw >/dev/null 2>/tmp/err || fail "pexmo exited $?"
  cat /tmp/err
  grep -q "port 378h: direct (/dev/parport0; parport0 has no IRQ, so interrupt mode counts nothing" \
    /tmp/err || fail "no notice"
}

check bare_no_ppdev bare_no_ppdev
check bare_no_irq bare_no_irq
