#!/usr/bin/env bash
# One unit on every row, and the served model from the same texts as the
# cells: X counting in mm reads "mm" at columns 13-14, "u x i" makes it "in",
# a rotary axis reads "°" with its revolutions; on a millimetre axis the
# conversion box's c starts with mm TO inch; after a zero with a tool
# active the model's E is the screen's (E0), with the same values, units
# and revolutions; a refusal is in the model's message.
set -u
build=${1:?usage: vantor_units.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"
if ! command -v python3 >/dev/null; then
  echo "python3 is not installed: test skipped"
  exit 77
fi
port=$(python3 "$(dirname "$0")/live_view.py" free-port)
# Z rotary with 8 counts a turn and its revolutions shown; X counts mm.
default_settings | sed '34s/.*/1\r/; 40s/.*/8\r/; 43s/.*/1\r/' >"$run/encode.cfg"
printf 'base_unit_x = mm\n' >"$run/vantor.cfg"
vantor_args="--serve $port"
start_vantor
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 10 "Xmm0.0000E0"
wait_row 12 "Yin0.0000E0"
wait_row 14 "Z°0.00000RE0"

# The model as /screen.json serves it: one axis's field, or the message.
model() {
  python3 -c "import json,sys,urllib.request as u
m=json.loads(u.urlopen('http://127.0.0.1:$port/screen.json').read())['model']
print('' if m is None else m['message'][0] if sys.argv[1]=='message' else m['axes'][int(sys.argv[1])][sys.argv[2]])" "$@"
}
wait_model() {  # AXIS FIELD TEXT
  for _ in $(seq 100); do [ "$(model "$1" "$2")" = "$3" ] && return 0; sleep 0.1; done
  fail "the model's axis $1 $2 is '$(model "$1" "$2")', not '$3'"
}
wait_message() {
  for _ in $(seq 100); do [ "$(model message)" = "$1" ] && return 0; sleep 0.1; done
  fail "the model's message is '$(model message)', not '$1'"
}
wait_model 0 unit mm
wait_model 2 unit °

# 20 turns and a quarter: 90°, 20 revolutions, on the screen and in the model.
encsim move z 162 400
wait_row 14 "Z°90.000020RE0"
wait_model 2 value 90.0000
wait_model 2 markers "20 R"

# u x i: X's base unit is inches.
key u
wait_row 18 "Baseunitofwhichaxis?X,YorZ"
wait_message "Base unit of which axis? X, Y or Z"
key x
wait_row 18 "BaseunitofX:inormm"
wait_message "Base unit of X: in or mm"
key i
wait_row 10 "Xin0.0000E0"
wait_model 0 unit in
wait_message ""
# A rotary axis has none: the refusal stands on the screen and in the model.
key u z
wait_row 18 "Arotaryaxiscountsdegrees"
wait_message "A rotary axis counts degrees"

# Y in mm, then its conversion box: c switches on mm TO inch.
key u y m
wait_row 12 "Ymm0.0000E0"
key y
wait_row 1 "YMasterMode"
key F2
wait_row 5 "Conversionsetup"
key c
wait_row 13 "mmTOinchOn"
wait_row 11 "inchTOmmOff"
key Escape Escape
wait_row 12 "Yin0.0000CE0"
wait_model 1 unit in
wait_model 1 markers C

# A count lost on X (its lines jump two phases), a tool active, then F1:
# the screen and the model both read E0, with the same value.
lines=$(status_of lines)
encsim byte $(( (lines & 0xFC) | 3 ))
wait_row 10 "E1"
wait_model 0 errors E1
key t
wait_row 1 "Tools"
key Down Enter Escape
wait_row 2 "T1"
wait_model 0 markers T1
key F1
wait_row 10 "E0"
wait_model 0 errors E0
shown=$(squeezed_row 10 | sed 's/^Xin\(-\{0,1\}[0-9.]*\)E.*/\1/')
wait_model 0 value "$shown"
wait_model 2 errors "$(squeezed_row 14 | sed 's/.*\(E[0-9]*\)$/\1/')"

key Escape
wait_for "Esc to Quit"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
[ "$(wait_exit)" = 0 ] || fail "vantor did not end cleanly"
for line in "base_unit_x = in" "base_unit_y = mm"; do
  grep -qxF "$line" "$run/vantor.cfg" || { cat "$run/vantor.cfg"; fail "vantor.cfg lacks '$line'"; }
done
echo "PASS"
