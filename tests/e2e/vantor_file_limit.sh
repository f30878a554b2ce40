#!/usr/bin/env bash
# vantor under a file size limit: the save at exit fails with EFBIG rather
# than the program being killed by SIGXFSZ, says "Cannot write ENCODE.CFG",
# and leaves the old settings file as it was.
set -u
build=${1:?usage: vantor_file_limit.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"
# ThreadSanitizer's runtime writes files of its own as the process starts,
# before vantor can ignore SIGXFSZ: under it the limit kills any program.
if grep -q '^VANTOR_SANITIZE:STRING=thread$' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "a thread sanitizer build: test skipped"
  exit 77  # CTest's SKIP_RETURN_CODE
fi

default_settings >"$run/encode.cfg"
# The limit holds for regular files only: the terminal is unaffected, and
# standard error goes to a device, where no limit is.
vantor_limits="ulimit -f 0;"
vantor_stderr=/dev/null
start_vantor
key_until x "IRQ OFF"
key o
wait_for "IRQ ON"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
wait_for "Cannot write ENCODE.CFG"
key x
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code (153 is SIGXFSZ)"
cmp -s "$run/encode.cfg" <(default_settings) || fail "encode.cfg changed by the failed save"
files=$(cd "$run" && ls -A | tr '\n' ' ')
[ "$files" = "encode.cfg quad.hlp " ] || fail "files left in the directory: $files"
echo "PASS"
