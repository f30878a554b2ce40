#!/usr/bin/env bash
# vantor --window under Xvfb on the simulated port: the window's pixels read
# back and compared with the VGA font's glyphs cell by cell (start-mode page,
# the menu, the 40-column readout, a value after an encsim move, the zoomed
# values, a bell's flash), keys sent to it, closing it as a shutdown; then
# full screen with Alt+Enter and Ctrl+C, a save failure's message and key wait
# at exit, a missing font, the display lost (the X server killed), and the
# errors without a display or with a wrong argument.
set -u
build=${1:?usage: window.sh BUILD_DIR}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: window test skipped"; exit 0; }
done
binaries="vantor encsim xcells"
. "$(dirname "$0")/vantor_run_dir.bash"
# The software renderer straight onto the X window: the same pixels
# everywhere, and no GL driver (uninstrumented, with threads of its own)
# under the sanitizers. No sound here (an audio driver that does not exist):
# the bells flash.
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 SDL_AUDIODRIVER=none
# X and SDL keep some allocations until exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
xvfb_pid=""
vantor_pid=""
cleanup() {
  [ -n "$vantor_pid" ] && kill "$vantor_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

win=""
fail() {
  echo "FAIL: $*"
  if [ -n "$win" ]; then
    echo "--- window as read (80 and 40 columns):"
    "$build/xcells" "$win" text 80
    "$build/xcells" "$win" text 40
  fi
  echo "--- standard error:"
  cat "$work/stderr" 2>/dev/null
  exit 1
}

# A display of its own: Xvfb picks a free number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"

start_vantor() {
  cd "$run" || fail "no $run"
  "$build/vantor" "$@" >"$work/stdout" 2>"$work/stderr" &
  vantor_pid=$!
  cd - >/dev/null || exit 1
  win=$(timeout 20 xdotool search --sync --name '^vantor' | head -1)
  [ -n "$win" ] || fail "no window named vantor"
}
x() { "$build/xcells" "$win" "$@"; }
key() { xdotool key --window "$win" "$@"; }
expect() { x wait 20 "$@" >"$work/check" || fail "$(cat "$work/check")"; }
zoomed() { x zoom "$@" >"$work/check" || fail "$(cat "$work/check")"; }
page_shows() {
  for _ in $(seq 200); do x text 80 | grep -qF "$1" && return 0; sleep 0.1; done
  fail "the page does not show '$1'"
}
ended() {
  for _ in $(seq 200); do
    kill -0 "$vantor_pid" 2>/dev/null || { wait "$vantor_pid"; return $?; }
    sleep 0.1
  done
  fail "vantor did not end"
}

# --- The first start: the missing-settings message on the window's page.
start_vantor --window
xdotool search --class '^vantor$' | grep -qx "$win" || fail "the window's class is not vantor"
page_shows "ENCODE.CFG file does not exist in current directory.  Loading default settings."
page_shows "Press any key to continue..."
# Above it, the start-up notices, as on a terminal's screen.
page_shows "vantor: port 378h: "
key space

# --- The main menu: its title yellow on red, the frame's corner red on blue.
expect 80 1 19 4E "DIGITAL READOUT  Quadrature encoder reader"
expect 80 24 2 14 "╚══════"
expect 80 2 2 14 "║"

# --- Read Encoders: the 40-column screen, every glyph pixel doubled across.
# From rest the first step counts, so 60 steps show 0.0600; slow moves, so that a sanitizer build on a busy machine
# misses none.
xdotool type --window "$win" r
expect 40 2 14 0E "Master Mode"
expect 40 10 10 0E "X"
expect 40 10 16 0F "0.0000"
XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$build/encsim" move x 60 50 || fail "encsim move"
expect 40 10 16 0F "0.0600"

# --- The title names the ports and their backends, as the terminal's does.
for _ in $(seq 50); do xdotool getwindowname "$win" | grep -q "378h" && break; sleep 0.1; done
xdotool getwindowname "$win" | grep -qx "vantor: 378h simulated, .*" ||
  fail "the title does not name the ports: $(xdotool getwindowname "$win")"

# --- F12: the readout drawn large from its model, 7 lines of 19 half-size
# cells: "Master Mode" at half size, then "X 0.0600" (Y, Z alike) at full
# size, two cells a glyph, with "in" over "E0" at half size beside the
# value: letters yellow, values bright white on one column of points; F12
# again brings the screen back.
key F12
zoomed 7 19 1 1 1 0E "Master Mode"
zoomed 7 19 2 1 2 0E "X"
zoomed 7 19 4 1 2 0E "Y"
zoomed 7 19 6 1 2 0E "Z"
zoomed 7 19 2 5 2 0F "0.0600"
zoomed 7 19 4 5 2 0F "0.0000"
zoomed 7 19 6 5 2 0F "0.0000"
zoomed 7 19 3 18 1 07 "E0"
zoomed 7 19 2 18 1 07 "in"
[ -n "${VANTOR_SHOTS:-}" ] && x ppm "$VANTOR_SHOTS/window-zoom.ppm"
XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" "$build/encsim" move x 30 50 || fail "encsim move"
zoomed 7 19 2 5 2 0F "0.0900"
# A question of the readout stands in the zoom, under the values in yellow;
# answered (Esc: no axis), it is gone.
xdotool type --window "$win" r
zoomed 8 25 8 1 1 0E "For which axis? X, Y or Z"
key Escape
zoomed 7 19 2 5 2 0F "0.0900"
key F12
expect 40 2 14 0E "Master Mode"
# Zoomed, then Esc: the menu is another screen and shows whole.
key F12
zoomed 7 19 2 5 2 0F "0.0900"
key Escape
expect 80 1 19 4E "DIGITAL READOUT  Quadrature encoder reader"
key F12
expect 80 1 19 4E "DIGITAL READOUT  Quadrature encoder reader"

# --- A bell without sound flashes the window: a key the help does not take.
key h
for _ in $(seq 200); do x text 80 | grep -qF "Esc to return..." && break; sleep 0.1; done
x text 80 | grep -qF "Esc to return..." || fail "no help screen"
x flash 20 >"$work/flash" &
flasher=$!
for _ in $(seq 100); do grep -q watching "$work/flash" && break; sleep 0.1; done
xdotool type --window "$win" q
wait "$flasher" || fail "$(cat "$work/flash")"
key Escape
expect 80 1 19 4E "DIGITAL READOUT  Quadrature encoder reader"

# --- Figures for the notes (printed, not checked): the window thread's CPU
# time over 5 s at the idle menu, and the time from a step to its pixels.
xdotool type --window "$win" r
expect 40 2 14 0E "Master Mode"
thread=$(grep -lx vantor-window /proc/"$vantor_pid"/task/*/comm | head -1)
[ -n "$thread" ] || fail "no thread vantor-window in vantor"
ticks() { awk '{print $14 + $15}' "$(dirname "$thread")/stat"; }
before=$(ticks); sleep 5; after=$(ticks)
echo "window thread at the idle readout: $((after - before)) clock ticks in 5 s ($(getconf CLK_TCK) a second)"
XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" x steps "$build/encsim" 20 40 10 16 25 || fail "steps were not drawn"

# --- Closing the window is a shutdown: settings saved, exit 0.
x close
ended || fail "vantor exited $? after the window was closed"
[ -f "$run/encode.cfg" ] || fail "no encode.cfg after closing the window"

# --- Full screen from the start, and Ctrl+C as the shutdown request.
geometry() { xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}'; }
wait_geometry() {
  for _ in $(seq 100); do [ "$(geometry)" = "$1" ] && return 0; sleep 0.1; done
  fail "the window is $(geometry), not $1"
}
start_vantor --fullscreen
wait_geometry 1280x1024
page_shows "Restore positions saved"
key n
expect 80 1 19 4E "DIGITAL READOUT  Quadrature encoder reader"
key alt+Return
wait_geometry 1280x800
key alt+Return
wait_geometry 1280x1024
# The screen is centred in the display: 1280x800 from row 112.
expect 80 1 19 4E "DIGITAL READOUT  Quadrature encoder reader"
expect 80 24 2 14 "╚══════"
key ctrl+c
ended || fail "vantor exited $? after Ctrl+C"

# --- A settings file that cannot be written (a directory in its place): the
# message at exit and its key wait on the window's page.
rm -f "$run/encode.cfg"
mkdir "$run/encode.cfg"
start_vantor --window
page_shows "ENCODE.CFG file does not exist in current directory."
key space
page_shows "Restore positions saved"
key n
expect 80 1 19 4E "DIGITAL READOUT  Quadrature encoder reader"
key Escape
xdotool type --window "$win" y
page_shows "Cannot write ENCODE.CFG"
sleep 0.5
kill -0 "$vantor_pid" 2>/dev/null || fail "vantor did not wait for a key after the message"
key space
ended || fail "vantor exited $? after the save failure"

# --- The console font missing (an empty folder mounted over the fonts'):
# the font's error alone, with the display there.
if unshare -m true 2>/dev/null; then
  err=$(cd "$run" && unshare -m sh -c 'mount -t tmpfs none /usr/share/consolefonts && exec "$0" --window' \
    "$build/vantor" 2>&1 >/dev/null </dev/null)
  rc=$?
  [ "$rc" = 1 ] || fail "without the font vantor --window exited $rc"
  grep -qF "The VGA font cannot be read" <<<"$err" || fail "no font error: $err"
  ! grep -qiF "display" <<<"$err" || fail "a display is said to be missing: $err"
else
  echo "no mount namespace here: the missing font is not tried"
fi

# --- The display lost during the readout (the X server killed): a shutdown
# as on SIGHUP: the settings saved, exit 0, a line saying why.
rm -rf "$run/encode.cfg"
start_vantor --window
page_shows "ENCODE.CFG file does not exist in current directory."
key space
page_shows "Restore positions saved"
key n
expect 80 1 19 4E "DIGITAL READOUT  Quadrature encoder reader"
xdotool type --window "$win" r
expect 40 2 14 0E "Master Mode"
kill -KILL "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null
xvfb_pid=""
win=""
ended || fail "vantor exited $? after its display was lost"
[ -f "$run/encode.cfg" ] || fail "no encode.cfg after the display was lost"
grep -qF "vantor: the window's display was lost" "$work/stderr" || fail "no line saying the display was lost"

# --- No display: a plain error; a wrong argument: the usage and exit 2.
err=$(cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY "$build/vantor" --window 2>&1 >/dev/null </dev/null)
rc=$?
[ "$rc" = 1 ] || fail "without a display vantor --window exited $rc"
grep -qF "needs a display" <<<"$err" || fail "no plain error without a display: $err"
[ "$(grep -c . <<<"$(grep -v '^vantor: \(port\|real-time\|interrupt thread\)' <<<"$err")")" = 1 ] ||
  fail "more than one line of error without a display: $err"
err=$("$build/vantor" --windw 2>&1 >/dev/null)
rc=$?
[ "$rc" = 2 ] || fail "an unknown argument exited $rc"
grep -qF "usage: vantor" <<<"$err" || fail "no usage for an unknown argument: $err"
echo "window test passed"
