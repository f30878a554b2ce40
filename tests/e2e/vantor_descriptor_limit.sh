#!/usr/bin/env bash
# vantor under open-file limits too low to run (ulimit -n 11 to 24; below
# 11 the shell cannot start it): each start either runs with its settings
# file read, or ends at once saying that too few descriptors are free,
# never taking its terminal for an unknown type or its settings file for a
# missing one.
set -u
build=${1:?usage: vantor_descriptor_limit.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

default_settings >"$run/encode.cfg"
ran=0 refused=0
for n in $(seq 11 24); do
  vantor_limits="ulimit -n $n;"
  start_vantor
  outcome=""
  # Up to 20 s: the sanitizers' builds start slowly on a busy machine.
  for _ in $(seq 200); do
    if [ -s "$work/exit" ]; then outcome=exit; break; fi
    if screen | grep -qF "Esc to Quit"; then outcome=menu; break; fi
    if screen | grep -qF "Restore positions saved"; then outcome=question; break; fi
    sleep 0.1
  done
  said=$(cat "$work/stderr"; screen)
  printf '%s' "$said" | grep -q "is unknown" && fail "ulimit -n $n: the terminal taken for an unknown type"
  printf '%s' "$said" | grep -q "does not exist" && fail "ulimit -n $n: encode.cfg taken for a missing file"
  case "$outcome" in
    exit)
      [ "$(cat "$work/exit")" = 1 ] || fail "ulimit -n $n: exit $(cat "$work/exit")"
      grep -qE "not enough descriptors are free|No descriptor is free|Too many open files" "$work/stderr" ||
        fail "ulimit -n $n: ended without saying why: $(cat "$work/stderr")"
      refused=$((refused + 1)) ;;
    question | menu)
      [ "$outcome" = question ] && { key n; wait_for "Esc to Quit"; }
      key q
      wait_for "Are you sure you want to exit? y/n"
      key y
      [ "$(wait_exit)" = 0 ] || fail "ulimit -n $n: did not end cleanly"
      ran=$((ran + 1)) ;;
    *) fail "ulimit -n $n: neither ran nor ended" ;;
  esac
done
echo "limits 11 to 24: $refused refused with the reason, $ran ran"
[ "$refused" -gt 0 ] || fail "no limit was too low: the test tests nothing"
[ "$ran" -gt 0 ] || fail "vantor ran under none of the limits up to 24"
echo "PASS"
