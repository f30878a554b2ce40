# Users without CAP_SYS_RAWIO with parport_pc at 378h on IRQ 7: "op" in
# group lp gets the ppdev backend, "guest" outside it the simulated port;
# last, lp.ko takes the port and both are told it is busy.
load_parport 7 || echo "GUEST-OUT load: the parport modules did not load"

user_ppdev_backend() { guestprobe ppdev 1000 7; }

user_pexmo() {
  run_pexmo op "$1" || return 1
  grep -q "port 378h: ppdev (/dev/parport0" "$run/err" || fail "not on the ppdev backend"
  pexmo_form "$1" "$run/out" || return 1
  cat "$run/out"
}

# vantor as op: ppdev with the data lines as inputs (FFh on this port);
# a second program finds the port busy and runs on the simulated one; SIGTERM
# releases the port.
user_vantor() {
  start_vantor op || return 1
  to_menu || return 1
  cat "$vrun/stderr"
  as op encsim status
  [ "$(status_of backend op)" = ppdev ] || fail "not on the ppdev backend"
  [ "$(status_of data_lines op)" = inputs ] || fail "the data lines are not inputs"
  [ "$(status_of lines op)" = 0xFF ] || fail "the data lines do not read FFh"
  as op pexmo 378 raw >/dev/null 2>/tmp/err
  cat /tmp/err
  grep -q "port 378h: simulated (port busy: another program holds parport0 (ppdev" /tmp/err ||
    fail "a second program was not told the port is busy"
  term_releases
}

user_not_in_lp() {
  run_pexmo guest raw || return 1
  grep -q "port 378h: simulated (permission denied on /dev/parport0" "$run/err" ||
    fail "no permission message"
  pexmo_form raw "$run/out"
}

lp_busy() {
  insmod /modules/lp.ko || fail "lp.ko did not load"
  for user in op root; do
    run_pexmo "$user" raw || return 1
    grep -q "port 378h: simulated (port busy: another driver such as lp holds parport0" "$run/err" ||
      fail "$user: no busy message"
  done
}

check user_ppdev_backend user_ppdev_backend
check user_pexmo_raw user_pexmo raw
check user_pexmo_table user_pexmo table
check user_pexmo_chart user_pexmo chart
check user_vantor_ppdev user_vantor
check user_vantor_interrupts vantor_interrupts op ppdev
check user_not_in_lp user_not_in_lp
check user_lp_busy lp_busy
check user_ppdev_answers_beside_lp guestprobe answers lp
