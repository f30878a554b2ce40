#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (cmake --preset fuzz) for SECONDS
# each (default 30), starting from the seed corpora in fuzz/corpus/<name>;
# what the run adds to a corpus stays in a scratch directory. Prints the
# executions per second of each; a crash, leak or failed property fails the
# run and leaves its input in the scratch directory, named on the output.
set -u
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-30}
src=$(cd "$(dirname "$0")" && pwd)
failed=0
for target in "$build"/fuzz_*; do
  [ -x "$target" ] || continue
  name=${target##*/fuzz_}
  work=$(mktemp -d "/tmp/vantor-fuzz-$name-XXXXXX")
  mkdir "$work/corpus"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$src/corpus/$name" >"$work/log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  time=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n 1)
  echo "$name: ${runs:-?} runs, ${time:-?} per second"
  if [ "$rc" != 0 ]; then
    failed=1
    echo "FAIL: $name exited $rc; input and log in $work"
    grep -E "ERROR|SUMMARY|property failed|runtime error" "$work/log" | head -n 10
  else
    rm -rf "$work"
  fi
done
exit "$failed"
