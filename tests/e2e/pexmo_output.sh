#!/usr/bin/env bash
# pexmo's standard output: a report that cannot be written (a full disk, a
# closed descriptor) is a failure with its reason on standard error, never
# a silent success.
set -u
build=${1:?usage: pexmo_output.sh BUILD_DIR}
pexmo=$(cd "$build" && pwd)/pexmo
fail() { echo "FAIL: $*"; exit 1; }
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# name | redirection of standard output | expected status | expected reason
while IFS='|' read -r name redirect want reason; do
  eval "\"\$pexmo\" 378 $name 2>\"\$errors\" $redirect"
  rc=$?
  err=$(grep -v simulated "$errors")
  [ "$rc" = "$want" ] || fail "pexmo 378 $name $redirect exited $rc, not $want"
  if [ -n "$reason" ]; then
    grep -qx "pexmo: cannot write standard output: $reason" <<<"$err" ||
      fail "pexmo 378 $name $redirect: no '$reason' on standard error: '$err'"
  else
    [ -z "$err" ] || fail "pexmo 378 $name $redirect: unexpected message '$err'"
  fi
done <<'CASES'
raw|>/dev/null|0|
table|>/dev/full|1|No space left on device
chart|>/dev/full|1|No space left on device
raw|>&-|1|Bad file descriptor
?|>/dev/full|1|No space left on device
CASES
echo "PASS"
