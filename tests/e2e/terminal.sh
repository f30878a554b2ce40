#!/usr/bin/env bash
# The terminal end to end: termdemo in tmux draws a known screen, echoes the
# keys it is sent, copes with a small window, and leaves the terminal as it
# found it when Ctrl+C or SIGTERM ends it.
set -u
build=${1:?usage: terminal.sh BUILD_DIR}
demo=$(cd "$build" && pwd)/termdemo

if ! command -v tmux >/dev/null; then
  echo "tmux is not installed: terminal test skipped"
  exit 77  # CTest's SKIP_RETURN_CODE
fi
[ -x "$demo" ] || { echo "FAIL: $demo not built"; exit 1; }

sock=vantor-term-$$
conf=$(mktemp)
log=$(mktemp)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -f "$conf" "$log"' EXIT
# 16 colours inside tmux need its own terminal type; "screen" has only 8
# (bright colours then come as bold, and those checks are left out).
term_type=screen
infocmp tmux-256color >/dev/null 2>&1 && term_type=tmux-256color
cat >"$conf" <<CONF
set -g default-terminal "$term_type"
set -g escape-time 0
set -g status off
CONF
tm() { tmux -L "$sock" -f "$conf" "$@"; }

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  tm capture-pane -p -t "$sess" 2>/dev/null
  exit 1
}
screen() { tm capture-pane -p -t "$sess"; }
row() { screen | sed -n "${1}p"; }
# Waits up to 10 s for a fixed text on the screen.
wait_for() {
  for _ in $(seq 100); do
    screen 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "'$1' did not appear"
}
wait_gone() {
  for _ in $(seq 100); do
    screen 2>/dev/null | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "'$1' did not go away"
}
# Sends one key and waits for the demo to echo the key list that results.
keys_seen=""
key() {
  tm send-keys -t "$sess" "$1"
  keys_seen="${keys_seen:+$keys_seen }$2"
  wait_for "Keys: $keys_seen"
}
sess=""
start_demo() {
  sess=$1
  keys_seen=""
  # The shell records the terminal's settings before and after the demo.
  tm -u new-session -d -x 80 -y 25 -s "$sess" \
    "export LC_ALL=C.UTF-8 TERMDEMO_LOG='$log'; s=\$(stty -g); '$demo'; r=\$?; \
     [ \"\$(stty -g)\" = \"\$s\" ] && t=same || t=changed; \
     echo \"termdemo exit \$r, tty \$t\"; sleep 300"
  wait_for "Terminal demo 80x25"
}

# --- Without a terminal the program is told so and gets false.
err=$("$demo" </dev/null 2>&1 >/dev/null)
rc=$?
[ "$rc" = 1 ] || fail "termdemo without a terminal exited $rc"
grep -qF "not a terminal" <<<"$err" || fail "no message without a terminal: '$err'"

# --- 80 columns: box characters, colours.
start_demo demo
box_top="╔$(printf '═%.0s' $(seq 78))╗"
[ "$(row 1)" = "$box_top" ] || fail "box top is '$(row 1)'"
[ "$(row 2)" = "║$(printf ' %.0s' $(seq 78))║" ] || fail "box side is '$(row 2)'"
[ "$(row 7)" = "Red LightBlue Green ► °" ] || fail "colour line is '$(row 7)'"
coloured=$(tm capture-pane -p -e -t "$sess")
# PC 4 red = ANSI 1; PC 9 light blue = ANSI 12; PC 14 yellow on 1 blue = ANSI 11 on 4.
grep -qF $'\e[31mRed' <<<"$coloured" || fail "red is not ANSI 1"
if [ "$term_type" = tmux-256color ]; then
  grep -qF $'\e[94m LightBlue' <<<"$coloured" || fail "light blue is not ANSI 12"
  grep -qF $'\e[93mTerminal demo' <<<"$coloured" || fail "yellow is not ANSI 11"
fi
grep -qF $'\e[44m' <<<"$coloured" || fail "no blue background"

# --- Code 7 rings the terminal's bell.
[ "$(tm display -p -t "$sess" '#{window_bell_flag}')" = 0 ] || fail "bell flag set before any bell"
key b b
for _ in $(seq 50); do
  [ "$(tm display -p -t "$sess" '#{window_bell_flag}')" = 1 ] && break
  sleep 0.1
done
[ "$(tm display -p -t "$sess" '#{window_bell_flag}')" = 1 ] || fail "bell not rung"

# --- Keys, one at a time: each echo is waited for before the next key, so a
# lone Esc is never sent together with what follows.
key F1 F1
key Up Up
key Left Left
key Escape Esc
key a a
key F10 F10
key PageDown PgDn
key Home Home
key End End
key IC Ins
key DC Del
key BSpace BS
key Enter Enter
key C-s ^S
key C-q ^Q

# --- 40 columns: each cell two columns wide, lines continued.
tm send-keys -t "$sess" w
keys_seen="$keys_seen w"
wait_for "F o r t y   c o l u m n s"
[ "$(row 2)" = "┌$(printf '─%.0s' $(seq 77))┐" ] || fail "40-column line is '$(row 2)'"

# --- A window too small for the screen gets a message, then the screen back.
# tmux ignores the request to grow that comes first: the message says how.
tm resize-window -t "$sess" -x 80 -y 24
wait_for "Terminal too small: 80x25 needed, now 80x24"
wait_for "Make the window larger, run resize -s 25 80,"
wait_for "or start vantor --window."
tm resize-window -t "$sess" -x 60 -y 20
wait_for "Terminal too small: 80x25 needed, now 60x20"
tm resize-window -t "$sess" -x 80 -y 25
wait_for "F o r t y   c o l u m n s"
wait_gone "Terminal too small"

# --- The ordinary screen: keys still arrive, lines as lines.
key e e
wait_for "Terminal demo 80x25"
tm send-keys -t "$sess" s
# Back where the line written before the alternate screen ended.
wait_for "termdemo: open linetermdemo: ordinary screen"
tm send-keys -t "$sess" x
wait_for "termdemo: key x"

# --- Ctrl+C: the shutdown runs, the ordinary screen and tty settings are back.
tm send-keys -t "$sess" C-c
wait_for "termdemo exit 0, tty same"
screen | grep -qF "termdemo: start" || fail "the ordinary screen's first line is lost"
screen | grep -qF "termdemo: terminal restored" || fail "shutdown line missing"
screen | grep -qF "termdemo: stderr after the switch" || fail "standard error text lost"
screen | grep -qF "Terminal demo" && fail "alternate screen still showing"

# --- SIGTERM in a text mode does the same.
: >"$log"
start_demo term
demo_pid=$(sed -n 's/^pid //p' "$log" | tail -n 1)
[ -n "$demo_pid" ] || fail "termdemo's process id not logged"
kill -TERM "$demo_pid"
wait_for "termdemo exit 0, tty same"
screen | grep -qF "termdemo: terminal restored" || fail "shutdown line missing after SIGTERM"
screen | grep -qF "termdemo: open linetermdemo: stderr after the switch" ||
  fail "standard error text not where the ordinary screen's text ended"

# --- Every other signal whose default action ends the program: those that
# terminate run the shutdown, those that dump core are crashes; either way
# the terminal is restored.
demo_pid() { sed -n 's/^pid //p' "$log" | tail -n 1; }
for sig in USR1 USR2 ALRM VTALRM PROF IO PWR STKFLT RTMIN RTMIN+5 RTMAX; do
  : >"$log"
  start_demo "sig-${sig/+/-}"
  kill -s "$sig" "$(demo_pid)"
  wait_for "termdemo exit 0, tty same"
done
for sig in QUIT TRAP SYS XCPU; do
  : >"$log"
  start_demo "sig-$sig"
  kill -s "$sig" "$(demo_pid)"
  wait_for "termdemo exit $((128 + $(kill -l "$sig"))), tty same"
  screen | grep -qF "termdemo: crash hook" || fail "no crash hook after SIG$sig"
done

# --- The terminal going away (SIGHUP, then EIO) runs the shutdown too.
: >"$log"
start_demo hup
demo_pid=$(sed -n 's/^pid //p' "$log" | tail -n 1)
[ -n "$demo_pid" ] || fail "termdemo's process id not logged"
tm kill-session -t "$sess"
for _ in $(seq 100); do
  grep -qx shutdown "$log" && ! kill -0 "$demo_pid" 2>/dev/null && break
  sleep 0.1
done
grep -qx shutdown "$log" || fail "no shutdown after the terminal went away"
kill -0 "$demo_pid" 2>/dev/null && fail "termdemo still running after the terminal went away"

# --- A crash restores the terminal before the crash hook runs, then the
# signal's default action ends the program.
start_demo crash
tm send-keys -t "$sess" k
wait_for "termdemo exit 139, tty same"
screen | grep -qF "termdemo: crash hook" || fail "crash hook did not write on the ordinary screen"
screen | grep -qF "Terminal demo" && fail "alternate screen still showing after the crash"

echo "terminal: all checks passed"
