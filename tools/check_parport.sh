#!/usr/bin/env bash
# Checks what this machine needs before vantor and pexmo can use its own
# parallel port: the parport modules, the device nodes, access to them, the
# ports' base addresses and IRQs, and whether another driver holds a port.
# Says what is missing and how to fix it. Exit status 0 when at least one
# port is ready for use, 1 otherwise.
set -u

problems=0
ready=0
say() { printf '%s\n' "$*"; }
miss() { printf 'MISSING: %s\n' "$*"; problems=$((problems + 1)); }
note() { printf 'note: %s\n' "$*"; }

module_loaded() {
  # Built into the kernel counts as loaded.
  grep -qw "^$1" /proc/modules 2>/dev/null || [ -d "/sys/module/$1" ]
}

say "== modules"
for m in parport parport_pc ppdev; do
  if module_loaded "$m"; then say "ok: $m loaded"; else miss "module $m: sudo modprobe $m"; fi
done
if module_loaded lp; then
  note "lp is loaded; it holds the ports it finds. Unload it (sudo rmmod lp) or blacklist it:"
  note "  echo 'blacklist lp' | sudo tee /etc/modprobe.d/no-lp.conf"
fi

say "== ports"
dir=/proc/sys/dev/parport
found=0
if [ -d "$dir" ]; then
  for p in "$dir"/parport*; do
    [ -d "$p" ] || continue
    found=$((found + 1))
    name=${p##*/}
    n=${name#parport}
    base_dec=$(awk '{print $1; exit}' "$p/base-addr" 2>/dev/null)
    irq=$(cat "$p/irq" 2>/dev/null)
    modes=$(cat "$p/modes" 2>/dev/null)
    active=$(cat "$p/devices/active" 2>/dev/null)
    if [[ "$base_dec" =~ ^[0-9]+$ ]]; then base=$(printf '%Xh' "$base_dec"); else base="unknown"; fi
    say "$name: base $base, irq ${irq:-?}, modes ${modes:-?}, in use by ${active:-none}"
    port_ok=1

    case ",$modes," in
      *,TRISTATE,*) ;;
      *) note "$name cannot switch its data lines to input (no TRISTATE): they read back the"
         note "  latch. Set the port to PS/2, EPP or ECP (bidirectional) in the firmware setup." ;;
    esac
    if [ "${irq:--1}" = "-1" ]; then
      line=7; [ "$base" = "278h" ] && line=5
      note "$name has no IRQ: interrupt mode will count nothing. Give parport_pc one:"
      note "  sudo modprobe -r ppdev parport_pc && sudo modprobe parport_pc io=0x${base%h} irq=$line && sudo modprobe ppdev"
      note "  or for every boot: echo 'options parport_pc io=0x${base%h} irq=$line' | sudo tee /etc/modprobe.d/parport.conf"
    elif [ "$irq" != "5" ] && [ "$irq" != "7" ]; then
      note "$name uses IRQ $irq; the programs see it as IRQ 7 (IRQ 5 for 278h)."
    fi
    if [ -n "$active" ] && [ "$active" != "none" ]; then
      miss "$name is held by $active: stop that driver (for lp: sudo rmmod lp)"
      port_ok=0
    fi

    node=/dev/parport$n
    if [ ! -e "$node" ]; then
      miss "$node does not exist: sudo modprobe ppdev"
      port_ok=0
    elif [ ! -r "$node" ] || [ ! -w "$node" ]; then
      group=$(stat -c %G "$node")
      miss "$node is not readable and writable by $(id -un): join group $group" \
           "(sudo usermod -aG $group $(id -un), then log in again)"
      port_ok=0
    else
      say "ok: $node is usable"
    fi
    [ "$port_ok" = 1 ] && ready=$((ready + 1))
  done
fi
[ "$found" = 0 ] && miss "no parallel port listed in $dir (load parport_pc; check the firmware setup enables the port)"

say "== group"
if [ "$(id -u)" = 0 ]; then
  say "running as root: group membership does not matter"
elif id -nG | tr ' ' '\n' | grep -qx lp; then
  say "ok: $(id -un) is in group lp"
else
  note "$(id -un) is not in group lp (sudo usermod -aG lp $(id -un), then log in again)"
fi

say "== direct access (optional)"
if [ "$(uname -m)" != "x86_64" ] && [[ "$(uname -m)" != i?86 ]]; then
  say "not an x86 machine: ppdev serves the ports"
else
  capeff=$(awk '/^CapEff:/ {print $2}' /proc/self/status)
  # CAP_SYS_RAWIO is capability 17.
  if [ -n "$capeff" ] && (( (16#$capeff >> 17) & 1 )); then
    say "this shell holds CAP_SYS_RAWIO: direct register access will be tried"
  else
    say "no CAP_SYS_RAWIO: ppdev serves the ports (fine; direct access is only faster)"
  fi
  if [ -r /sys/kernel/security/lockdown ] && ! grep -q '\[none\]' /sys/kernel/security/lockdown; then
    note "kernel lockdown is on ($(cat /sys/kernel/security/lockdown)): direct access is refused"
  fi
fi

say "=="
if [ "$ready" -gt 0 ]; then
  say "$ready port(s) ready; $problems problem(s) listed above"
  exit 0
fi
say "no port ready: fix the MISSING lines above; the programs use the simulated port meanwhile"
exit 1
