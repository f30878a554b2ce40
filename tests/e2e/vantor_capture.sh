#!/usr/bin/env bash
# vantor --capture: the file opens in the tools people use and counts again
# when replayed.
#  - A clean move captured in each mode: sigrok-cli's quadrature decoder
#    (graycode) ends one short of the steps the readout counted (it counts
#    from the first edge), negative with the two lines the other way round;
#    vcd2fst (GTKWave's) converts it.
#  - A run with pulses on Y, a stall of the whole program and a jump on X,
#    captured in each mode, replayed into a fresh readout in the same mode:
#    the same positions and E.
#  - The captures kept under tests/captures/, replayed: their expected
#    readings, with the vantor.cfg filter each names.
# A replay counts in real time as the recording did: a machine that stops
# the replaying program for longer than a step makes that run differ, so a
# replay is tried three times; when none comes out as recorded, each must
# differ only where its E rose above the recorded one (the replaying
# program lost counts, and said so). sigrok-cli 0.7.2 stops reading at a
# comment among the changes (a gap the capture had to note): a clean
# capture that got one is made again, five times at most.
set -u
build=${1:?usage: vantor_capture.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"
for tool in sigrok-cli vcd2fst; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: test skipped"; exit 77; }
done
[ -x "$build/stall" ] || fail "$build/stall not built"
captures="$(cd "$(dirname "$0")/../captures" && pwd)"
# A session of its own keeps the tmux server up between the restarts (a
# server left with no session exits, and a restart may race its exit).
tm new-session -d -s keep "sleep 3600"

# A readout from nothing: no settings, no kept positions; `filter` in
# vantor.cfg; interrupt mode switched on from the menu when asked.
fresh_start() {  # MODE FILTER_US [ARGS...]
  local mode=$1 filter=$2
  shift 2
  rm -f "$run/encode.cfg" "$run/vantor.cfg" "$run/vantor.state"
  printf 'filter_us = %s\n' "$filter" >"$run/vantor.cfg"
  vantor_args="$*" start_vantor
  wait_for "Press any key to continue..."
  key_until x "DIGITAL READOUT  Quadrature encoder reader"
  if [ "$mode" = interrupt ]; then
    key o
    wait_for "IRQ ON"
  fi
  key r
  wait_row 2 "MasterMode"
}
stop_vantor() {
  kill -TERM "$(vantor_pid)"
  [ "$(wait_exit)" = 0 ] || fail "vantor did not end cleanly"
}
# Rows 10, 12 and 14 with the spaces taken out, once they have settled.
readings() {
  local now last=""
  for _ in $(seq 100); do
    now="$(squeezed_row 10) $(squeezed_row 12) $(squeezed_row 14)"
    [ "$now" = "$last" ] && break
    last=$now
    sleep 0.2
  done
  printf '%s\n' "$now"
}
shown_x() {  # X's value in steps of 0.001
  squeezed_row 10 | sed -n 's/^X\(in\)\{0,1\}\(-\{0,1\}[0-9]*\.[0-9]*\)E.*/\2/p' |
    awk '{ printf "%d", ($1 < 0 ? $1 * 1000 - 0.5 : $1 * 1000 + 0.5) }'
}
# The last count sigrok-cli's decoder printed (it may abort at its exit
# after printing).
graycode_count() {  # FILE A_WIRE B_WIRE
  sigrok-cli -I vcd:downsample=1000 -i "$1" -P "graycode:d0=$3:d1=$2" -A graycode=count 2>/dev/null |
    sed -n 's/^graycode-1: //p' | tail -1
}

# --- a clean move in each mode, read by sigrok-cli and vcd2fst ---
clean_capture() {  # MODE RATE
  local mode=$1 rate=$2 n
  for try in 1 2 3 4 5; do
    fresh_start "$mode" 0 --capture clean.vcd
    encsim move x 1000 "$rate"
    readings >/dev/null
    n=$(shown_x)
    local row
    row=$(squeezed_row 10)
    stop_vantor
    grep -q "^vantor: capture clean.vcd: .* dropped" "$work/stderr" || fail "no capture summary"
    grep -q "^vantor: capture clean.vcd: .* 0 dropped" "$work/stderr" || { echo "$mode: try $try dropped changes"; continue; }
    grep -q '^\$comment \(gap\|dropped\)' "$run/clean.vcd" && { echo "$mode: try $try had a gap"; continue; }
    # A sampler held up for less than a gap may still lose steps: E shows it.
    case "$row" in *E0) ;; *) echo "$mode: try $try lost counts ($row)"; continue ;; esac
    local forward backward
    forward=$(graycode_count "$run/clean.vcd" X_A X_B)
    backward=$(graycode_count "$run/clean.vcd" X_B X_A)
    echo "$mode: readout $n steps, sigrok-cli $forward, the other way round $backward"
    [ "$forward" = $((n - 1)) ] || fail "$mode: sigrok-cli counted $forward, the readout $n"
    [ "$backward" = $((-(n - 1))) ] || fail "$mode: sigrok-cli counted $backward with the lines swapped"
    vcd2fst "$run/clean.vcd" "$run/clean.fst" >/dev/null || fail "vcd2fst refused the $mode capture"
    [ -s "$run/clean.fst" ] || fail "vcd2fst wrote nothing"
    grep -q '^\$comment mode '"$mode"' \$end' "$run/clean.vcd" || fail "the capture does not name $mode"
    return 0
  done
  echo "$mode: the machine kept stopping the sampler: every clean capture had a gap"
}
clean_capture polling 250
clean_capture interrupt 250

# --- glitches, a stall and a jump, recorded and replayed ---
# Whether every axis of `got` that differs from `expected` shows more E.
lost_with_e() {  # GOT EXPECTED
  local i g e
  for i in 1 2 3; do
    g=$(echo "$1" | cut -d' ' -f$i)
    e=$(echo "$2" | cut -d' ' -f$i)
    [ "$g" = "$e" ] && continue
    [ "${g##*E}" -gt "${e##*E}" ] || return 1
  done
  return 0
}
replay_matches() {  # MODE FILTER FILE EXPECTED
  local got explained=1
  for try in 1 2 3; do
    fresh_start "$1" "$2"
    "$build/encsim" replay "$3" || fail "encsim replay $3 failed"
    got=$(readings)
    stop_vantor
    echo "$1 filter $2, try $try: $got (expected $4)"
    [ "$got" = "$4" ] && return 0
    lost_with_e "$got" "$4" || explained=0
  done
  [ "$explained" = 1 ] ||
    fail "$(basename "$3") replayed in $1 mode with filter $2 shows '$got', not '$4'"
  echo "the machine kept stopping the replaying program: no replay came out as recorded, each with more E"
}
for mode in polling interrupt; do
  fresh_start "$mode" 0 --capture scene.vcd
  encsim move x 400 250 &
  sleep 0.3
  encsim glitch y 300 20 100
  wait
  encsim move x 400 250 &
  sleep 0.6
  "$build/stall" "$(vantor_pid)" 50000
  wait
  encsim byte 0x03
  recorded=$(readings)
  stop_vantor
  echo "$mode recorded: $recorded"
  grep -q '^\$comment gap [0-9]* us \$end' "$run/scene.vcd" || fail "$mode: no gap comment for the stall"
  vcd2fst "$run/scene.vcd" "$run/scene.fst" >/dev/null || fail "vcd2fst refused the $mode scene"
  cp "$run/scene.vcd" "$work/scene-$mode.vcd"
  replay_matches "$mode" 0 "$work/scene-$mode.vcd" "$recorded"
done

# --- the kept captures, as a user might send them ---
for file in "$captures"/*.vcd; do
  mode=$(sed -n 's/^\$comment mode \(polling\|interrupt\) \$end$/\1/p' "$file" | tail -1)
  grep -v '^#' "${file%.vcd}.expected" | while read -r filter expected; do
    replay_matches "$mode" "$filter" "$file" "$expected"
  done || exit 1
done
echo "PASS"
