#!/usr/bin/env bash
# Touch keys by invitation, end to end: vantor --serve --serve-keys shows the
# address with its secret and a QR code at start and waits for a key; a zero
# posted with the secret reaches the readout, which shows it; without the
# secret, or while a setup screen is open, nothing changes.
set -u
build=${1:?usage: vantor_touch_keys.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"
if ! command -v python3 >/dev/null; then
  echo "python3 is not installed: test skipped"
  exit 77
fi
port=$(python3 "$(dirname "$0")/live_view.py" free-port)
vantor_args="--serve $port --serve-keys"
start_vantor
wait_for "Touch keys: open this address on the phone, or scan the code:"
url=$(screen | grep -o "http://127.0.0.1:$port/#k=[0-9a-f]*" | head -1)
token=${url#*#k=}
[ ${#token} = 32 ] || fail "no address with a secret on the screen: '$url'"
screen | grep -q "█" || fail "no QR code on the screen"
grep -q "touch keys: served on 127.0.0.1, which a phone cannot reach" "$work/stderr" ||
  fail "no notice that a phone cannot reach 127.0.0.1"
key_until x "Press any key to continue..."  # the first start's message
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key r
wait_row 10 "X0.0000"
encsim move x 250 500
# The move has ended; the screen shows its end a pass later.
wait_row 10 "X0.2500"
moved=$(squeezed_row 10)
post() {
  python3 -c "import sys,urllib.request as u
r=u.Request('http://127.0.0.1:$port/keys?key='+sys.argv[1], method='POST', data=b'')
if len(sys.argv) > 2: r.add_header('X-Vantor-Token', sys.argv[2])
try: print(u.urlopen(r).status)
except u.HTTPError as e: print(e.code)" "$@"
}
[ "$(post zero-x)" = 403 ] || fail "a key without the secret was not refused"
[ "$(post zero-x 00000000000000000000000000000000)" = 403 ] || fail "a wrong secret was not refused"
[ "$(post esc "$token")" = 400 ] || fail "a menu key was not refused"
sleep 0.3
[ "$(squeezed_row 10)" = "$moved" ] || fail "X changed after refused keys: $(squeezed_row 10)"
[ "$(post zero-x "$token")" = 200 ] || fail "the zero was not taken"
wait_row 10 "X0.0000"
# A setup screen open: the key is refused and nothing is queued for later.
key x
wait_row 1 "XMasterMode"
[ "$(post zero-y "$token")" = 409 ] || fail "a key while a setup screen is open was not refused"
echo "PASS"
