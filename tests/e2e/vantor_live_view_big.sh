#!/usr/bin/env bash
# The large digits of the live view (/big) in headless chromium, at the
# sizes of a phone held upright and across and of a tablet: the digits'
# height read from each screenshot, the values after an encsim move as the
# page drew them, and every value dimmed once the program has gone.
set -u
build=${1:?usage: vantor_live_view_big.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"
. "$(dirname "$0")/live_view_common.bash"
browser_pid=
trap '[ -n "$browser_pid" ] && kill "$browser_pid" 2>/dev/null; tm kill-server 2>/dev/null; rm -rf "$work"' EXIT

vantor_args="--serve $port"
start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 10 "Xin0.0000"
# Slow moves, so that a sanitizer build on a busy machine misses none;
# the page must in any case draw what the terminal shows.
encsim move x 1234 500
encsim move z -56 200
wait_moved() {
  for _ in $(seq 200); do
    case "$(squeezed_row "$1")" in "$2"*) ;; *) return 0 ;; esac
    sleep 0.1
  done
  fail "row $1 still shows '$(squeezed_row "$1")'"
}
wait_moved 10 "Xin0.0000"
wait_moved 14 "Zin0.0000"
sleep 0.3
value() { squeezed_row "$1" | sed 's/^[XYZ]in\(-\{0,1\}[0-9.]*\).*/\1/'; }
x=$(value 10) z=$(value 14)

# The digits' height at each size: at least 40 pixels on a phone held
# upright, at least 100 on a 1024x768 tablet.
for size in 390,844 844,390 1024,768; do
  timeout 60 "$browser" "${browser_flags[@]}" --user-data-dir="$work/profile-$size" --window-size="$size" \
    --screenshot="$work/big-$size.png" "${base}big" >"$work/browser-$size.log" 2>&1 ||
    fail "chromium took no screenshot at $size"
  [ -n "${VANTOR_SHOTS:-}" ] && cp "$work/big-$size.png" "$VANTOR_SHOTS/"
  height=$(python3 "$helper" digit-height "$work/big-$size.png")
  echo "large digits at ${size/,/x}: $height pixels tall"
  case "$size" in
    390,844) [ "$height" -ge 40 ] || fail "digits $height pixels tall at 390x844" ;;
    1024,768) [ "$height" -ge 100 ] || fail "digits $height pixels tall at 1024x768" ;;
    *) [ "$height" -ge 40 ] || fail "digits $height pixels tall at $size" ;;
  esac
done

# A page left open: it draws the values as the readout shows them, and
# dims them once vantor has gone.
"$browser" "${browser_flags[@]}" --user-data-dir="$work/profile-live" --window-size=390,844 --enable-logging=stderr \
  --v=0 "${base}big?log" 2>"$work/browser.log" >/dev/null &
browser_pid=$!
drawn() { grep -o 'vantor-big [0-9]* [0-9]* .*"' "$work/browser.log" | tail -1; }
for _ in $(seq 200); do drawn | grep -qF " $x 0.0000 $z" && break; sleep 0.1; done
drawn | grep -qF " $x 0.0000 $z" || fail "the page drew '$(drawn)', not $x 0.0000 $z"
encsim move y 500 500
wait_moved 12 "Yin0.0000"
sleep 0.3
y=$(value 12)
for _ in $(seq 200); do drawn | grep -qF " $x $y $z" && break; sleep 0.1; done
drawn | grep -qF " $x $y $z" || fail "after a move the page drew '$(drawn)', not $x $y $z"
kill -TERM "$(vantor_pid)"
[ "$(wait_exit)" = 0 ] || fail "vantor did not end cleanly"
gone() { grep -q 'vantor-state [0-9]* disconnected brightness' "$work/browser.log"; }
for _ in $(seq 100); do gone && break; sleep 0.1; done
gone || fail "the page did not dim its values: $(grep -o 'vantor-state.*"' "$work/browser.log")"
echo "PASS"
