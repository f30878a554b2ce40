# Shared by the roles inside the test machine (sourced by /init).
#
# check NAME FUNCTION [ARGS]: runs one check; its output goes to the console
# as "GUEST-OUT NAME: ..." lines, its result as "GUEST-RESULT NAME pass|fail".
check() {
  name=$1
  shift
  # Under -e a failed step (a `test || fail` line last of all) ends the check.
  (set -e; "$@") >"/tmp/check.$name" 2>&1
  rc=$?
  stop_vantor
  [ -z "$(tail -c 1 "/tmp/check.$name")" ] || echo >>"/tmp/check.$name"
  sed "s/^/GUEST-OUT $name: /" "/tmp/check.$name"
  if [ "$rc" = 0 ]; then echo "GUEST-RESULT $name pass"; else echo "GUEST-RESULT $name fail"; fi
}

fail() {
  echo "FAIL: $*"
  return 1
}

# Runs a command as a user (root runs it directly); the user's groups come
# from /etc/group.
as() {
  user=$1
  shift
  if [ "$user" = root ]; then "$@"; else su -s /bin/sh "$user" -c "$*"; fi
}

# The parport driver as a PC's firmware and udev would leave it: parport_pc
# at 378h, IRQ 7 (or none), ppdev, /dev/parport0 for group lp.
load_parport() {
  irq=${1:-7}
  insmod /modules/parport.ko &&
    insmod /modules/parport_pc.ko io=0x378 irq="$irq" &&
    insmod /modules/ppdev.ko || return 1
  for _ in $(seq 50); do
    [ -e /dev/parport0 ] && break
    sleep 0.1
  done
  chgrp lp /dev/parport0 && chmod 660 /dev/parport0
}

# The data register holds a marker that no program may overwrite; after a
# program has run, the port must hold it still.
marker=A5
mark_data() { guestprobe poke 0x378 0x$marker; }
data_kept() {
  got=$(guestprobe peek 0x378)
  [ "$got" = "$marker" ] || fail "the data register holds $got, was $marker"
}

# pexmo MODE as USER on the port at 378h: exit status 0, its notice in
# $run/err, its report in $run/out, the data register left alone.
run_pexmo() {
  user=$1 mode=$2
  run=/tmp/pexmo.$user
  mkdir -p "$run" && chmod 777 "$run"
  mark_data
  as "$user" pexmo 378 "$mode" >"$run/out" 2>"$run/err"
  code=$?
  cat "$run/err"
  [ "$code" = 0 ] || fail "pexmo 378 $mode exited $code"
  data_kept
}

# The report's form: the table ranks "This System" among the reference
# machines; the chart has its three columns and scales.
pexmo_form() {
  mode=$1 file=$2
  case $mode in
    raw) grep -q "INSB Test" "$file" && grep -q "Raw 8BIT Test" "$file" ;;
    table) grep -q "This System" "$file" && grep -q "PC/XT" "$file" ;;
    chart) grep -q "EPP/ECP" "$file" && grep -q "KBps" "$file" ;;
  esac || { cat "$file"; fail "pexmo $mode: not in its form"; }
}

# --- vantor in tmux ---

vrun=/tmp/vantor
tm() { tmux -f /guest/tmux.conf "$@"; }
screen() { tm capture-pane -p -t v 2>/dev/null; }
# Waits for a text on the screen, also with the spaces taken out (the
# 40-column screens show every cell as two terminal columns).
wait_for() {
  squeezed=$(echo "$1" | tr -d ' ')
  for _ in $(seq 300); do
    screen | grep -qF -- "$1" && return 0
    screen | tr -d ' ' | grep -qF -- "$squeezed" && return 0
    sleep 0.1
  done
  screen
  fail "'$1' did not appear"
}
wait_file() {
  for _ in $(seq 300); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  fail "$1 did not appear"
}
key() { tm send-keys -t v "$@"; }

# Starts vantor as USER in a fresh directory on an 80x25 terminal.
start_vantor() {
  user=$1
  tm kill-server 2>/dev/null || true
  rm -rf "$vrun"
  mkdir -p "$vrun"
  cp /opt/vantor/quad.hlp "$vrun/"
  chmod -R a+rwX "$vrun"
  printf '%s\n' 'set -g default-terminal screen' 'set -g escape-time 0' 'set -g status off' \
    >/guest/tmux.conf
  tm new-session -d -s v -x 80 -y 25 -c "$vrun" \
    "su -s /bin/sh $user -c 'echo \$\$ >$vrun/pid; exec /opt/vantor/vantor 2>$vrun/stderr'; echo \$? >$vrun/exit; sleep 600"
  wait_file "$vrun/pid"
}
vantor_pid() { cat "$vrun/pid"; }
# After each check: nothing of it left running.
stop_vantor() {
  [ -s "$vrun/pid" ] && [ ! -s "$vrun/exit" ] && kill -KILL "$(vantor_pid)" 2>/dev/null
  tm kill-server 2>/dev/null || true
  rm -f "$vrun/pid"
  return 0
}
wait_exit() {
  wait_file "$vrun/exit" || return 1
  cat "$vrun/exit"
}
# The first start's message, then the main menu.
to_menu() {
  wait_for "Press any key to continue..." || return 1
  for _ in $(seq 20); do
    key x
    sleep 0.5
    screen | grep -qF "Quadrature encoder reader" && return 0
  done
  fail "no main menu"
}
# One value of `encsim status` for the program USER runs.
status_of() { as "$2" encsim status | sed -n "s/^$1=//p"; }

# COUNT pulses at HZ while vantor serves the port's interrupt: the rate
# they came at, how many the kernel counted, how many became IRQs. Every
# interrupt the kernel counted must become one IRQ; the kernel may count
# fewer than the pulses where the emulated processor stalls (two edges
# then meet in the interrupt controller), which is outside the programs.
pulses_served() {
  user=$1 count=$2 hz=$3
  kernel=$(status_of port_interrupts "$user") raised=$(status_of interrupts "$user")
  came=$(guestprobe pulse "$count" "$hz") || return 1
  sleep 1
  kernel=$(($(status_of port_interrupts "$user") - kernel))
  raised=$(($(status_of interrupts "$user") - raised))
  echo "pulses=$count at $came Hz: kernel counted $kernel, raised $raised, merged $(status_of merged "$user") in all"
  [ "$kernel" -gt 0 ] && [ "$raised" = "$kernel" ]
}

# vantor in interrupt mode: IRQ ON in the menu, Read Encoders.
vantor_interrupts() {
  user=$1 backend=$2
  start_vantor "$user" || return 1
  to_menu || return 1
  cat "$vrun/stderr"
  [ "$(status_of backend "$user")" = "$backend" ] || fail "encsim status: not $backend"
  wait_for "IRQ OFF" || return 1
  key o
  wait_for "IRQ ON" || return 1
  key r
  wait_for "MasterMode" || return 1
  as "$user" encsim status
  pulses_served "$user" 100 100 || fail "interrupts the kernel counted did not all become IRQs at 100 Hz"
  # Figures only: how fast the machine keeps up depends on its load.
  for hz in 1000 2000 5000 10000 20000; do
    pulses_served "$user" 1000 "$hz" || true
  done
  as "$user" encsim status
  term_releases
}

# SIGTERM while the port is claimed: the program ends normally and the port
# is free, its lines outputs again.
term_releases() {
  kill -TERM "$(vantor_pid)"
  code=$(wait_exit) || return 1
  [ "$code" = 0 ] || fail "exit code $code after SIGTERM"
  guestprobe claim || fail "the port is still claimed after SIGTERM"
  control=$(guestprobe peek 0x37A)
  [ $((0x$control & 0x20)) = 0 ] || fail "control $control: the data lines are still inputs"
}
