#!/usr/bin/env bash
# A folder whose disk fills up while the readout runs: the readout's row 24
# says the positions are not kept within 2 s of a move, the notice goes
# once space is freed and a write succeeds again, and the exit says the
# writes came back. The folder is a 1 MB tmpfs (as root), else a folder
# made read-only (where that stops writes).
set -u
build=${1:?usage: vantor_state_notice.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

folder="$work/machine"
mkdir "$folder"
mounted=""
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=1m tmpfs "$folder" 2>/dev/null; then
  mounted=1
  # Lazily: vantor may still be ending when the test does.
  trap 'tm kill-server 2>/dev/null; umount -l "$folder" 2>/dev/null; rm -rf "$work"' EXIT
fi
# What makes the writes fail, and what mends it.
if [ -n "$mounted" ]; then
  spoil() { dd if=/dev/zero of="$folder/filler" bs=4k >/dev/null 2>&1; sync; }
  mend() { rm -f "$folder/filler"; }
  reason="disk full"
else
  touch "$folder/probe" && chmod a-w "$folder"
  if touch "$folder/probe2" 2>/dev/null; then
    echo "neither a tmpfs nor a read-only folder can fail a write here: test skipped"
    exit 77
  fi
  chmod u+w "$folder"
  rm -f "$folder/probe"
  spoil() { chmod a-w "$folder"; }
  mend() { chmod u+w "$folder"; }
  reason="folder not writable"
fi
default_settings >"$folder/encode.cfg"
cp "$run/quad.hlp" "$folder/"

# Milliseconds until row $1, spaces taken out, does ($2 = 1) or does not
# ($2 = 0) contain $3; fails after $4 ms.
ms_until_row() {
  local start now
  start=$(date +%s%N)
  while :; do
    now=$(date +%s%N)
    if squeezed_row "$1" | grep -qF -- "$3"; then
      [ "$2" = 1 ] && break
    else
      [ "$2" = 0 ] && break
    fi
    [ $(( (now - start) / 1000000 )) -gt "$4" ] && fail "row $1 after $4 ms: '$(squeezed_row "$1")'"
    sleep 0.05
  done
  echo $(( (now - start) / 1000000 ))
}

vantor_args="--folder $folder"
start_vantor
key_until x "Esc to Quit"
key r
wait_row 10 "0.0000E0"  # (with or without its unit)
# A first write, so that the failing ones replace a file (a busy machine
# may lose a step of it: the count is not what is tested here).
encsim move x 100 2000
sleep 1
[ -s "$folder/vantor.state" ] || fail "no vantor.state written"
spoil
encsim move x 200 2000
notice="Positionsnotkept:$(printf '%s' "$reason" | tr -d ' ')"
shown=$(ms_until_row 24 1 "$notice" 2000)
echo "the notice '$(squeezed_row 24)' on row 24 ${shown} ms after the move"
# The main menu shows it too, on row 22.
key Escape
wait_for "Esc to Quit"
wait_row 22 "$notice"
key r
wait_row 2 "MasterMode"
wait_row 24 "$notice"
mend
gone=$(ms_until_row 24 0 "Positionsnotkept" 8000)
echo "the notice gone ${gone} ms after the folder was mended"
key Escape
wait_for "Esc to Quit"
key q
wait_for "Are you sure you want to exit? y/n"
key y
[ "$(wait_exit)" = 0 ] || fail "vantor did not end cleanly"
# On the terminal's ordinary screen, where the program's last lines stay.
said=$(screen | tr '\n' ' ')
printf '%s' "$said" | grep -q "vantor.state could not be written from [0-9:]* to [0-9:]*; it is written again" ||
  fail "the exit did not tell that the writes came back"
printf '%s' "$said" | grep -q "until a write succeeds" && fail "the exit told of a failure that had ended"
screen | grep -A1 "could not be written"
echo "PASS"
