#!/usr/bin/env bash
# A phone with touch keys, in headless chromium driven over its debugging
# protocol: the invitation says that 127.0.0.1 is out of a phone's reach;
# /big held upright (390x844) draws digits of at least 40 pixels (the ink
# of an 8) and held across (844x390) puts no key over a value; the 1/2 X key
# halves X whole, leaving no question, so the next key is taken; a key
# refused shows why on the page for two seconds.
set -u
build=${1:?usage: vantor_live_view_phone.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"
. "$(dirname "$0")/live_view_common.bash"

# X counts 1.1111 a step, so that 8 steps read 8.8888, a line of 8s; a tool
# active puts a marker beside X and Z, as on a lathe.
default_settings | sed '3s/.*/1.1111\r/' >"$run/encode.cfg"
printf 'active_tool = 1\n' >"$run/vantor.cfg"
vantor_args="--serve $port --serve-keys"
start_vantor
wait_for "Touch keys: open this address on the phone, or scan the code:"
wait_for "Warning: touch keys: served on 127.0.0.1, which a phone cannot reach"
token=$(screen | grep -o "http://127.0.0.1:$port/#k=[0-9a-f]*" | head -1 | sed 's/.*#k=//')
[ ${#token} = 32 ] || fail "no address with a secret on the screen"
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 10 "Xin0.0000"
encsim move x 8 100
encsim move z -56 200
wait_row 10 "Xin8.8888"
wait_row 14 "Zin-0.0560"
wait_row 2 "T1"

python3 "$helper" phone "$browser" "$base" "$token" "$work" >"$work/phone" 2>"$work/phone.err" ||
  fail "the browser could not be driven: $(cat "$work/phone.err")"
cat "$work/phone"
[ -n "${VANTOR_SHOTS:-}" ] && cp "$work"/phone-*.png "$VANTOR_SHOTS/"
got() { sed -n "s/^$1 //p" "$work/phone"; }
for size in 390x844 844x390; do
  [ "$(got "buttons $size")" = 10 ] || fail "$size: not the ten touch keys"
  [ "$(got "ink-under-buttons $size")" = 0 ] || fail "$size: a button covers the values ($(got "ink-under-buttons $size") lit pixels)"
done
ink=$(got "ink8 390x844")
[ "$ink" -ge 40 ] 2>/dev/null || fail "the 8s are $ink pixels tall at 390x844"
[ "$(got half-x)" = "8.8888 -> 4.4444" ] || fail "1/2 X: $(got half-x)"
[ "$(got next-set)" = "Master Mode -> Mode A" ] || fail "the key after 1/2 X: $(got next-set)"
[ -z "$(got "refusal after taps:")" ] || fail "a tap was refused: $(got "refusal after taps:")"
wait_row 10 "Xin4.4444"
wait_row 2 "ModeA"
[ "$(got "refusal shown:")" = "Key refused: wrong secret: open the address the readout showed at its start" ] ||
  fail "a wrong secret's refusal on the page: '$(got "refusal shown:")'"
[ "$(got "refusal over the values:")" = true ] || fail "the refusal does not stand over the values"
[ -z "$(got "refusal 2.5 s later:")" ] || fail "the refusal stays after two seconds"
[ "$(got "x after the refusal:")" = 4.4444 ] || fail "a refused key changed X: $(got "x after the refusal:")"
squeezed_row 18 | grep -q . && fail "a question was left on the readout: $(squeezed_row 18)"
echo "PASS"
