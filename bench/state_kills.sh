#!/usr/bin/env bash
# kill -9 at random moments while the axes move, 200 times by default (the
# end-to-end test does 20): the end-to-end test of the kept positions with
# more kills, timed. Every state file left by a kill must be sound.
#
#   bench/state_kills.sh BUILD_DIR [KILLS]
set -u
build=${1:?usage: state_kills.sh BUILD_DIR [KILLS]}
kills=${2:-200}
start=$(date +%s.%N)
bash "$(dirname "$0")/../tests/e2e/vantor_positions_kept.sh" "$build" "$kills" | grep -E "^(FAIL|PASS)|kills"
status=${PIPESTATUS[0]}
awk -v s="$start" -v e="$(date +%s.%N)" -v k="$kills" \
  'BEGIN { printf "%d kills in %.0f s (%.2f s a kill and restart)\n", k, e - s, (e - s) / k }'
exit "$status"
