#!/usr/bin/env bash
# The live view under a low open-file limit (ulimit -n 64): the start says
# how many connections it takes, and 100 connections held from four
# addresses leave the program its own descriptors: encsim still answers,
# and vantor.state is still written as X moves.
set -u
build=${1:?usage: vantor_live_view_files.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"
if ! command -v python3 >/dev/null; then
  echo "python3 is not installed: test skipped"
  exit 77
fi
helper="$(dirname "$0")/live_view.py"
port=$(python3 "$helper" free-port)

default_settings >"$run/encode.cfg"
vantor_limits="ulimit -n 64;"
vantor_args="--serve $port"
start_vantor
wait_for "Esc to Quit"
grep -q "^vantor: live view: at most [0-9]* connections at once, as open files are limited to 64 (ulimit -n)$" \
  "$work/stderr" || fail "no word of the smaller cap: $(cat "$work/stderr")"
grep "^vantor: live view: at most" "$work/stderr"
key r
wait_row 10 "0.0000E0"  # (with or without its unit)

pid=$(vantor_pid)
descriptors() { ls "/proc/$pid/fd" | wc -l; }
sequence() { sed -n 's/^sequence = //p' "$run/vantor.state" 2>/dev/null; }

# Within the 10 s a connection may wait for its head.
python3 "$helper" hold "$port" 100 8 >"$work/hold" &
holder=$!
for _ in $(seq 50); do grep -q "^holding" "$work/hold" && break; sleep 0.1; done
grep -q "^holding 100$" "$work/hold" || fail "the peers could not connect: $(cat "$work/hold")"
sleep 0.5
most=$(descriptors)
started=$(date +%s%N)
timeout 2 "$build/encsim" status >"$work/status" || fail "encsim status did not answer within 2 s beside 100 connections"
echo "encsim status answered in $(( ($(date +%s%N) - started) / 1000000 )) ms beside 100 held connections"
before=$(sequence)
encsim move x 100 2000
advanced=""
for _ in $(seq 20); do
  [ "$(sequence)" != "$before" ] && { advanced=1; break; }
  [ "$(descriptors)" -gt "$most" ] && most=$(descriptors)
  sleep 0.1
done
[ -n "$advanced" ] || fail "vantor.state was not written within 2 s (sequence stays ${before:-none})"
kill -0 "$holder" 2>/dev/null || fail "the connections were let go before the checks ended"
echo "vantor.state written (sequence ${before:-none} -> $(sequence)); at most $most descriptors open"
[ "$most" -lt 64 ] || fail "vantor held $most descriptors, its whole limit"
wait "$holder"
key Escape
wait_for "Esc to Quit"
key q
wait_for "Are you sure you want to exit? y/n"
key y
[ "$(wait_exit)" = 0 ] || fail "vantor did not end cleanly"
echo "PASS"
