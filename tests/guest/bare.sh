# The machine with no parport modules loaded: both programs run on the
# simulated port and say why.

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
