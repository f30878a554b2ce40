#!/usr/bin/env bash
# The real-port backends against Linux's own parport_pc and ppdev: a test
# machine under QEMU (TCG) booted from the installed linux-image-amd64 and
# an initramfs made here from busybox-static, the release binaries and
# exactly the shared libraries they load. QEMU emulates an ISA parallel
# port at 378h on IRQ 7.
#
#   guest.sh boot ROLE BUILD_DIR        boots the machine for one role, runs
#                                       that role's checks inside, keeps the
#                                       serial console in BUILD_DIR/guest/ROLE.log
#   guest.sh result ROLE CHECK BUILD_DIR  one check's result from that log
#
# Exit 77 (skipped) where this machine cannot run the guest: no QEMU, no
# kernel with the parport modules, or a kernel image we may not read.
# VANTOR_GUEST_KVM=1 asks for KVM (off by default: a hang shows only at
# the time limit); VANTOR_GUEST_QEMU names another QEMU binary.
set -u
here=$(cd "$(dirname "$0")" && pwd)
skip=77
limit=${VANTOR_GUEST_LIMIT:-240}  # seconds a boot may take in all

usage() { echo "usage: guest.sh boot ROLE BUILD_DIR | result ROLE CHECK BUILD_DIR" >&2; exit 2; }

# The newest installed kernel that has the parport modules.
find_kernel() {
  local v
  for v in $(ls /lib/modules 2>/dev/null | sort -rV); do
    if [ -e "/boot/vmlinuz-$v" ] && ls "/lib/modules/$v/kernel/drivers/parport/parport_pc.ko"* >/dev/null 2>&1; then
      echo "$v"
      return 0
    fi
  done
  return 1
}

# A module into the initramfs, uncompressed (busybox insmod takes plain ELF).
copy_module() {
  local src dst=$2
  src=$(ls "$1".ko* 2>/dev/null | head -n1)
  [ -n "$src" ] || { echo "missing module $1"; return 1; }
  case $src in
    *.xz) xz -dc "$src" >"$dst" ;;
    *.zst) zstd -dcq "$src" >"$dst" ;;
    *.gz) gzip -dc "$src" >"$dst" ;;
    *) cp "$src" "$dst" ;;
  esac
}

# A binary and the shared libraries it loads, at the same paths.
copy_binary() {
  local bin=$1 dst=$2 lib
  mkdir -p "$root$(dirname "$dst")"
  cp -L "$bin" "$root$dst"
  for lib in $(ldd "$bin" | grep -o '/[^ ]*'); do
    [ -e "$root$lib" ] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}

make_initramfs() {
  local role=$1 version=$2 m t
  root="$out/$role.root"
  rm -rf "$root"
  mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,guest,modules,opt/vantor}
  cp /bin/busybox "$root/bin/busybox"
  install -m 755 "$here/init" "$root/init"
  cp "$here/common.sh" "$here/$role.sh" "$root/guest/"
  for m in drivers/parport/parport drivers/parport/parport_pc drivers/char/ppdev drivers/char/lp; do
    copy_module "/lib/modules/$version/kernel/$m" "$root/modules/$(basename "$m").ko" || return 1
  done
  for b in vantor pexmo encsim guestprobe; do
    copy_binary "$build/$b" "/opt/vantor/$b"
  done
  cp "$build/quad.hlp" "$root/opt/vantor/"
  copy_binary "$(command -v tmux)" /bin/tmux
  # tmux will not start without a UTF-8 locale; C.UTF-8 is libc's own.
  mkdir -p "$root/usr/lib/locale"
  cp -r /usr/lib/locale/C.utf8 "$root/usr/lib/locale/"
  for t in screen tmux-256color linux; do
    for d in /lib/terminfo /usr/share/terminfo /etc/terminfo; do
      [ -e "$d/${t:0:1}/$t" ] || continue
      mkdir -p "$root/usr/share/terminfo/${t:0:1}"
      cp -L "$d/${t:0:1}/$t" "$root/usr/share/terminfo/${t:0:1}/"
      break
    done
  done
  # root; "op", an operator in group lp as Debian's udev gives /dev/parport*;
  # "guest", a user outside it.
  printf '%s\n' 'root:x:0:0:root:/root:/bin/sh' 'op:x:1000:1000:op:/tmp:/bin/sh' \
    'guest:x:1001:1001:guest:/tmp:/bin/sh' >"$root/etc/passwd"
  printf '%s\n' 'root:x:0:' 'lp:x:7:op' 'op:x:1000:' 'guest:x:1001:' >"$root/etc/group"
  (cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$out/$role.cpio"
}

boot() {
  local role=$1 version kernel accel=tcg started
  [ -f "$here/$role.sh" ] || usage
  out="$build/guest"
  mkdir -p "$out"
  rm -f "$out/$role.log" "$out/$role.skip"
  local qemu
  qemu=$(command -v "${VANTOR_GUEST_QEMU:-qemu-system-x86_64}") ||
    { say_skip "$role" "${VANTOR_GUEST_QEMU:-qemu-system-x86_64} is not installed"; return $skip; }
  version=$(find_kernel) || { say_skip "$role" "no kernel with the parport modules (linux-image-amd64)"; return $skip; }
  kernel=/boot/vmlinuz-$version
  [ -r "$kernel" ] || { say_skip "$role" "$kernel is not readable"; return $skip; }
  command -v cpio >/dev/null || { say_skip "$role" "cpio is not installed"; return $skip; }
  [ -x /bin/busybox ] && file_is_static /bin/busybox || { say_skip "$role" "busybox-static is not installed"; return $skip; }
  for b in vantor pexmo encsim guestprobe; do
    [ -x "$build/$b" ] || { echo "FAIL: $build/$b not built"; return 1; }
  done
  make_initramfs "$role" "$version" || return 1
  [ "${VANTOR_GUEST_KVM:-0}" = 1 ] && [ -w /dev/kvm ] && accel=kvm
  echo "guest $role: kernel $version, $accel, time limit ${limit}s"
  started=$(date +%s.%N)
  # The serial console is this test's output and the log the checks read.
  timeout -k 5 "$limit" "$qemu" -machine pc -accel "$accel" -m 512 -smp 2 -nodefaults \
    -display none -no-reboot -monitor none -serial stdio -parallel null \
    -kernel "$kernel" -initrd "$out/$role.cpio" \
    -append "console=ttyS0 panic=-1 loglevel=1 guest_role=$role" </dev/null |
    stdbuf -oL tr -d '\r' | tee "$out/$role.log" | while IFS= read -r line; do
      printf '%s\n' "$line"
      [[ $line == GUEST-BOOTED* ]] && echo "guest $role: at /init $(since "$started") s after QEMU started"
    done
  local code=${PIPESTATUS[0]}
  echo "guest $role: $(since "$started") s in all"
  rm -rf "$out/$role.root" "$out/$role.cpio"
  if [ "$code" = 124 ] || [ "$code" = 137 ]; then
    echo "FAIL: the guest did not finish within ${limit}s"
    return 1
  fi
  grep -q '^GUEST-DONE' "$out/$role.log" || { echo "FAIL: the guest did not run its checks to the end"; return 1; }
  return 0
}

since() { awk -v s="$1" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }'; }

file_is_static() { ! ldd "$1" >/dev/null 2>&1; }

say_skip() {
  echo "$2" >"$build/guest/$1.skip"
  echo "guest $1 skipped: $2"
}

result() {
  local role=$1 name=$2 log="$build/guest/$1.log"
  if [ -f "$build/guest/$role.skip" ]; then
    echo "skipped: $(cat "$build/guest/$role.skip")"
    return $skip
  fi
  [ -f "$log" ] || { echo "FAIL: no log of the $role guest"; return 1; }
  # What the check printed is kept for every result, passed or not.
  sed -n "s/^GUEST-OUT $name: //p" "$log"
  if grep -qx "GUEST-RESULT $name pass" "$log"; then return 0; fi
  if grep -qx "GUEST-RESULT $name fail" "$log"; then
    echo "FAIL: $name (guest log: $log)"
  else
    echo "FAIL: $name did not run in the $role guest; its console ends:"
    tail -n 30 "$log"
  fi
  return 1
}

[ $# -ge 3 ] || usage
case $1 in
  boot) [ $# = 3 ] || usage; build=$(cd "$3" && pwd); boot "$2" ;;
  result) [ $# = 4 ] || usage; build=$(cd "$4" && pwd); result "$2" "$3" ;;
  *) usage ;;
esac
