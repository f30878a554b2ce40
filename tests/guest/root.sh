# As root with parport_pc at 378h on IRQ 7: the direct backend (ioperm),
# the ppdev claim kept and serving the port's interrupts.
load_parport 7 || echo "GUEST-OUT load: the parport modules did not load"

root_finds_parport0() {
  cat /proc/sys/dev/parport/parport0/base-addr /proc/sys/dev/parport/parport0/irq \
    /proc/sys/dev/parport/parport0/modes
  # The parport driver's files answer only a first read: read them whole.
  base=$(cut -f1 /proc/sys/dev/parport/parport0/base-addr)
  [ "$base" = 888 ] || fail "parport0 is not at 378h"
  pexmo 378 raw >/dev/null 2>/tmp/err
  cat /tmp/err
  grep -q "port 378h: direct (/dev/parport0" /tmp/err || fail "pexmo: not direct on parport0"
}

root_pexmo() {
  run_pexmo root "$1" || return 1
  grep -q "port 378h: direct" "$run/err" || fail "not on the direct backend"
  pexmo_form "$1" "$run/out" || return 1
  cat "$run/out"
}

# The latency from the write that raises IRQ 7 to the handler, and what a
# rate the path serves, measured by a program on the platform itself.
root_irq_latency() {
  for hz in 1000 5000; do
    guestprobe irq 2000 "$hz"
  done
}

check root_finds_parport0 root_finds_parport0
check root_pexmo_raw root_pexmo raw
check root_pexmo_table root_pexmo table
check root_pexmo_chart root_pexmo chart
check root_vantor_interrupts vantor_interrupts root direct
check root_irq_latency root_irq_latency
check root_ppdev_answers guestprobe answers alone
