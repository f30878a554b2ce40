#!/usr/bin/env bash
# Standard output of every program: output that cannot be written (a full
# disk, a closed descriptor) is a failure with its reason on standard error,
# never a silent success. (encsim's commands that need a running program are
# tried in its own test, against a listener.)
set -u
build=$(cd "${1:?usage: standard_output.sh BUILD_DIR}" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# program | arguments | redirection of standard output | expected status | expected reason
while IFS='|' read -r program args redirect want reason; do
  eval "\"\$build/\$program\" $args 2>\"\$errors\" $redirect"
  rc=$?
  err=$(grep -v simulated "$errors")
  what="$program $args $redirect"
  [ "$rc" = "$want" ] || fail "$what exited $rc, not $want"
  if [ -n "$reason" ]; then
    grep -qx "$program: cannot write standard output: $reason" <<<"$err" ||
      fail "$what: no '$reason' on standard error: '$err'"
  else
    [ -z "$err" ] || fail "$what: unexpected message '$err'"
  fi
done <<'CASES'
pexmo|378 raw|>/dev/null|0|
pexmo|378 table|>/dev/full|1|No space left on device
pexmo|378 chart|>/dev/full|1|No space left on device
pexmo|378 raw|>&-|1|Bad file descriptor
pexmo|?|>/dev/full|1|No space left on device
vantor|--help|>/dev/null|0|
vantor|--help|>/dev/full|1|No space left on device
vantor|--version|>&-|1|Bad file descriptor
encsim|--help|>/dev/full|1|No space left on device
encsim|--version|>&-|1|Bad file descriptor
CASES
echo "PASS"
