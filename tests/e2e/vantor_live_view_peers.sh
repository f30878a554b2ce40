#!/usr/bin/env bash
# The live view's server as a shop's network may treat it: hostile peers (a
# head that never ends, 100 slow heads, pipelined and malformed requests)
# while X moves at 1000 steps/s, after which the readout shows the move
# exactly (unless the program's own health figures show the machine
# stopped the sampler) and vantor's memory stayed small; one machine's 32
# streams that never read, and four machines' 160 trickled heads, leaving
# room for another; odd requests each with its one answer; a second vantor
# on the same port, one short of memory, and one on every interface, each
# telling the operator plainly.
set -u
build=${1:?usage: vantor_live_view_peers.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"
if ! command -v python3 >/dev/null; then
  echo "python3 is not installed: test skipped"
  exit 77
fi
helper="$(dirname "$0")/live_view.py"
port=$(python3 "$helper" free-port)

vantor_args="--serve $port"
start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 10 "Xin0.0000E0"

# A second program on the same port ends at once, before any screen, and
# says why.
(cd "$run" && "$vantor_bin" --serve "$port" </dev/null >"$work/second.out" 2>"$work/second.err")
rc=$?
[ "$rc" = 1 ] || fail "a second vantor on port $port exited $rc: $(cat "$work/second.err")"
grep -qxF "vantor: live view: port $port is in use" "$work/second.err" ||
  fail "no in-use message: $(cat "$work/second.err")"

# Hostile peers for four seconds while X moves 2000 steps at 1000 steps/s:
# exact with E 0 in one of three tries (a machine this busy may stop the
# sampler now and then, and E then rises, rightly); never wrong with E 0.
settled_row() {
  local row last=""
  for _ in $(seq 50); do
    row=$(squeezed_row 10)
    [ -n "$row" ] && [ "$row" = "$last" ] && break
    last=$row
    sleep 0.1
  done
  printf '%s' "$row"
}
exact=0
for try in 1 2 3; do
  key F1
  wait_row 10 "Xin0.0000E0"
  python3 "$helper" hostile "$port" 4 >"$work/hostile" &
  hostile_pid=$!
  sleep 0.5
  encsim move x 2000 1000
  rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$(vantor_pid)/status")
  wait "$hostile_pid" || fail "the hostile peers' helper failed: $(cat "$work/hostile")"
  cat "$work/hostile"
  grep -q "^ordinary: answered" "$work/hostile" || fail "an ordinary request went unanswered"
  grep -q "^pipelined: 0 rounds" "$work/hostile" && fail "no pipelined round was answered in full"
  echo "live view peers: vantor's RSS ${rss_kb} kB during the flood"
  # (The sanitizers' runtimes hold shadow memory and freed blocks: the bound
  # is for the program as shipped.)
  case "$build" in
    *asan* | *tsan*) ;;
    *) [ "$rss_kb" -lt $((40 * 1024)) ] || fail "vantor grew to $rss_kb kB" ;;
  esac
  row=$(settled_row)
  echo "try $try: X after 2000 steps: $row"
  [ "$row" = "Xin2.0000E0" ] && { exact=1; break; }
  case "$row" in *E0) fail "X shows '$row' after 2000 steps with E 0" ;; esac
done
[ "$exact" = 1 ] || echo "the machine kept stopping the sampler: no try came out exact"

# One machine's share of the viewers, and another's viewer served at once.
python3 "$helper" shares "$port" >"$work/shares" || fail "shares: $(cat "$work/shares")"
cat "$work/shares"
# Heads trickled from four machines neither fill the table nor last.
python3 "$helper" trickle "$port" >"$work/trickle" || fail "trickled heads: $(cat "$work/trickle")"
cat "$work/trickle"
python3 "$helper" odd "$port" >"$work/odd" || fail "odd requests: $(cat "$work/odd")"
cat "$work/odd"
key Escape
wait_for "Esc to Quit"
key q
wait_for "Are you sure you want to exit? y/n"
key y
[ "$(wait_exit)" = 0 ] || fail "vantor did not end cleanly"

# Short of memory: a message and exit 1, never an abort. (The sanitizers'
# runtimes cannot start at all under such a limit.)
case "$build" in
  *asan* | *tsan*) ;;
  *)
    (cd "$run" && ulimit -v 50000 && exec "$vantor_bin" --serve "$port" </dev/null >/dev/null 2>"$work/short.err")
    rc=$?
    [ "$rc" = 1 ] || fail "short of memory, vantor exited $rc: $(cat "$work/short.err")"
    grep -q "^vantor: \(a thread cannot be started\|not enough memory\|live view: \)" "$work/short.err" ||
      fail "short of memory, no message: $(cat "$work/short.err")"
    ;;
esac

# On every interface: the notice gives addresses a tablet can open.
vantor_args="--serve 0.0.0.0:$port"
start_vantor
answer_restore n
wait_for "DIGITAL READOUT  Quadrature encoder reader"  # settings saved: no first-start message
grep -q "^vantor: live view of the screen at http://0\.0\.0\.0" "$work/stderr" && fail "the notice names 0.0.0.0"
grep -q "^vantor: live view of the screen at http://[0-9.]*:$port/$" "$work/stderr" ||
  fail "no address in the notice: $(cat "$work/stderr")"
grep "^vantor: live view" "$work/stderr"
key q
key y
[ "$(wait_exit)" = 0 ] || fail "vantor on every interface did not end cleanly"
echo "PASS"
