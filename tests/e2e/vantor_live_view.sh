#!/usr/bin/env bash
# The live view in a real browser: vantor --serve on the simulated port,
# headless chromium loading the page. A screenshot shows the menu's title
# cells pixel for pixel in the VGA font and colours; a move by encsim shows in
# the page (the delay is printed); twenty viewers at once see the same count
# as the terminal; the page says when the program has gone and comes back
# with it; only the three served paths answer.
set -u
build=${1:?usage: vantor_live_view.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"
. "$(dirname "$0")/live_view_common.bash"
now_ms() { date +%s%3N; }
browser_pid=
trap '[ -n "$browser_pid" ] && kill "$browser_pid" 2>/dev/null; tm kill-server 2>/dev/null; rm -rf "$work"' EXIT

vantor_args="--serve $port"
start_vantor
wait_for "Press any key to continue..."
grep -qF "vantor: live view of the screen at $base" "$work/stderr" || fail "no notice of the address"
key_until x "DIGITAL READOUT  Quadrature encoder reader"

# The menu's title: yellow on red, every pixel of every cell of row 1.
timeout 60 "$browser" "${browser_flags[@]}" --user-data-dir="$work/profile-shot" --window-size=1280,800 \
  --screenshot="$work/menu.png" "$base" >"$work/browser-shot.log" 2>&1 || fail "chromium took no screenshot"
python3 "$helper" cells "$work/menu.png" "$base" 1 >"$work/cells" || { cat "$work/cells"; fail "screenshot differs"; }
grep -q "^cell 19 'D' fg ffff55 bg aa0000$" "$work/cells" || { cat "$work/cells"; fail "title not yellow on red"; }

# A browser left open on the page, logging each row it draws.
"$browser" "${browser_flags[@]}" --user-data-dir="$work/profile-live" --enable-logging=stderr --v=0 \
  "$base?log" 2>"$work/browser.log" >/dev/null &
browser_pid=$!
page_row() { grep -o "vantor-row [0-9]* $1 .*\"" "$work/browser.log" | tail -1; }
wait_page() {
  for _ in $(seq 200); do
    page_row "$1" | tr -d ' ' | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "the page's row $1 does not show '$2' ($(page_row "$1"))"
}
wait_page 1 "DIGITALREADOUTQuadratureencoderreader"
key r
wait_row 10 "Xin0.0000"
wait_page 10 "Xin0.0000E0"
start=$(now_ms)
encsim move x 1000
done_at=$(now_ms)
# On a busy machine the sampler may miss steps: the page must show what the
# terminal shows, whatever the count.
sleep 0.3
shown=$(squeezed_row 10)
case "$shown" in Xin0.0000*) fail "X did not move" ;; esac
wait_page 10 "$shown"
# When the page first showed a new X, and when it showed the final one.
page_times() { grep -o "vantor-row [0-9]* 10 .*\"" "$work/browser.log" | tr -d ' ' | sed 's/^vantor-row\([0-9]\{13\}\)10/\1 /'; }
first=$(page_times | awk -v t="$start" '$1 >= t && $2 !~ /^Xin0\.0000/ {print $1; exit}')
final=$(page_times | awk -v v="$shown\"" '$2 == v {print $1; exit}')
echo "live view: first change in the page $((first - start)) ms after the move began;" \
  "final value $((final - done_at)) ms after encsim returned (negative: before)"

# Twenty viewers at once while X moves again: all stay, all get updates,
# and the page still shows what the terminal shows.
python3 "$helper" viewers "$base" 20 5 >"$work/viewers" &
viewers_pid=$!
sleep 1.5
encsim move x 60 20
sleep 0.3
after=$(squeezed_row 10)
[ "$after" != "$shown" ] || fail "X did not move with 20 viewers"
wait_page 10 "$after"
wait "$viewers_pid"
read -r _ opened _ counts <"$work/viewers" || true
[ "$opened" = 20 ] || fail "only $opened of 20 viewers got a stream: $(cat "$work/viewers")"
for n in $counts; do [ "$n" -ge 2 ] || fail "a viewer missed the updates: $(cat "$work/viewers")"; done
echo "live view: 20 viewers, events each: $counts"

# The program ends: the page says so, and comes back by itself when the
# program is started again on the same port.
kill -TERM "$(vantor_pid)"
[ "$(wait_exit)" = 0 ] || fail "vantor did not end cleanly with viewers"
for _ in $(seq 100); do grep -q "vantor-state [0-9]* disconnected" "$work/browser.log" && break; sleep 0.1; done
grep -q "vantor-state [0-9]* disconnected" "$work/browser.log" || fail "the page did not say disconnected"
start_vantor
answer_restore n
wait_for "DIGITAL READOUT  Quadrature encoder reader"  # settings saved: no first-start message
back() { sed -n '/vantor-state [0-9]* disconnected/,$p' "$work/browser.log" | grep -q "vantor-state [0-9]* connected"; }
for _ in $(seq 200); do back && break; sleep 0.1; done
back || fail "the page did not connect again"

# Nothing but the three paths, and no writes.
code() { python3 -c "import sys,urllib.request as u
try: print(u.urlopen(u.Request(sys.argv[1], method=sys.argv[2], data=b'' if sys.argv[2]=='POST' else None)).status)
except u.HTTPError as e: print(e.code)" "$@"; }
[ "$(code "${base}screen.json" GET)" = 200 ] || fail "no snapshot"
[ "$(code "$base" POST)" = 405 ] || fail "POST / answered"
[ "$(code "${base}settings" GET)" = 404 ] || fail "/settings answered"
key Escape
wait_for "Esc to Quit"
echo "PASS"
