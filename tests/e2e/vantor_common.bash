# Shared by the vantor end-to-end tests (sourced, not a test itself): runs the
# real vantor binary in a private tmux server, in a fresh directory that
# holds only quad.hlp, with its encsim sockets in a private runtime
# directory.  Needs $build (the build directory) set by the caller; a caller
# may set $vantor_bin to run another vantor (an installed one).

if ! command -v tmux >/dev/null; then
  echo "tmux is not installed: test skipped"
  exit 77  # CTest's SKIP_RETURN_CODE
fi
binaries="vantor encsim"
. "$(dirname "${BASH_SOURCE[0]}")/vantor_run_dir.bash"
vantor_bin=${vantor_bin:-$build/vantor}
export TMUX_TMPDIR="$work"
unset TMUX
sock="vantor-e2e-$$"
sess=vantor
term_type=screen
infocmp tmux-256color >/dev/null 2>&1 && term_type=tmux-256color
cat >"$work/tmux.conf" <<CONF
set -g default-terminal "$term_type"
set -g escape-time 0
set -g status off
CONF
tm() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT

screen() { tm capture-pane -p -t "$sess" 2>/dev/null; }
fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  screen
  echo "--- standard error:"
  cat "$work/stderr" 2>/dev/null
  exit 1
}
# A row with the spaces taken out: the 40-column screens show every cell
# as two terminal columns.
squeezed_row() { screen | sed -n "${1}p" | tr -d ' '; }

# Waits up to 20 s for a fixed text on the screen (sanitizer builds on a
# busy machine start slowly).
wait_for() {
  for _ in $(seq 200); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "'$1' did not appear"
}
wait_gone() {
  for _ in $(seq 200); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "'$1' did not go away"
}
# Waits up to 20 s for row $1, spaces taken out, to contain $2.
wait_row() {
  for _ in $(seq 200); do
    squeezed_row "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "row $1 does not show '$2' (shows '$(squeezed_row "$1")')"
}
key() { tm send-keys -t "$sess" "$@"; }
# Sends a key until a text appears (up to 20 s): for the first key of a
# run, which the terminal may still be setting up to read.
key_until() {
  for _ in $(seq 40); do
    key "$1"
    for _ in $(seq 5); do
      screen | grep -qF -- "$2" && return 0
      sleep 0.1
    done
  done
  fail "'$2' did not appear after key $1"
}

# Starts vantor in $run on an 80x25 terminal; the shell around it records its
# process id and exit code and keeps the pane for reading. $vantor_limits,
# when set, is run by that shell just before vantor (a ulimit, say);
# $vantor_stderr is where standard error goes ($work/stderr by default).
start_vantor() {
  tm kill-session -t "$sess" 2>/dev/null
  rm -f "$work/exit" "$work/pid"
  tm new-session -d -s "$sess" -x 80 -y 25 -c "$run" \
    "sh -c 'echo \$\$ >$work/pid; ${vantor_limits:-} exec $vantor_bin ${vantor_args:-} 2>${vantor_stderr:-$work/stderr}'; echo \$? >$work/exit; sleep 600"
}
vantor_pid() { cat "$work/pid"; }
# Waits up to 20 s for vantor to end; answers its exit code.
wait_exit() {
  for _ in $(seq 200); do
    [ -s "$work/exit" ] && { cat "$work/exit"; return 0; }
    sleep 0.1
  done
  fail "vantor did not end"
}
# A start in a folder where an earlier run kept its positions meets the
# restore question: this answers it ($1: y restores, n starts from zero and
# is the default; any other key would only ask again).
answer_restore() {
  wait_for "Restore positions saved"
  key "${1:-n}"
  wait_gone "Restore positions saved"
}
encsim() { "$build/encsim" "$@" || fail "encsim $* failed"; }

# On the calibration screen at "Touch the other end": X moved $1 steps (at
# $2 a second, 500 by default), then the touch. Answers 0 when the screen
# goes on to the true length, 1 when it refused the touches because counts
# were lost between them: a machine busy with other work may let the
# simulated encoder outrun the sampler now and then (the axis's E rises).
other_touch() {
  encsim move x "$1" "${2:-500}"
  key Enter
  for _ in $(seq 200); do
    squeezed_row 22 | grep -q "^Truelength" && return 0
    squeezed_row 23 | grep -q "^Countswerelost" && return 1
    sleep 0.1
  done
  fail "the calibration screen took no second touch"
}
# After such a refusal: the screen left and X zeroed (its E with it), for
# a calibration made again from the start.
calibration_again() {
  key Escape
  wait_row 2 "Mode"
  key F1
  wait_row 10 "Xin0.0000E0"
}
# One value of `encsim status`.
status_of() { "$build/encsim" status | sed -n "s/^$1=//p"; }

# The settings file as written with every default.
default_settings() {
  printf '%s\r\n' 888 10 0.001 0.001 0.001 0.01 0.01 0.01 0 0 0 0 0 0 1 1 1 4 4 4 \
    0 0 0 0 0 0 888 889 890 15 128 0 0 0 0 0 0 720 720 720 0 0 0 0
  printf '10'
}
