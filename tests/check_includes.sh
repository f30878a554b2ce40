#!/usr/bin/env bash
# tools/check_includes.sh passes on the tree as it is, and fails, naming
# each, on includes planted the wrong way in a copy: one up the readout's
# ladder (acquire/ on display/), one from store/ into the screen.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
"$src/tools/check_includes.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tools"
cp "$src/tools/check_includes.sh" "$scratch/tools/"
cp -r "$src/platform" "$src/readout" "$scratch/"
printf '#include "readout/display/readout_model.h"\n' >> "$scratch/readout/acquire/decoder.cpp"
printf '#include "platform/screen/screen.h"\n' >> "$scratch/readout/store/state_file.cpp"
if out=$("$scratch/tools/check_includes.sh" 2>&1); then
  echo "planted includes were not found"
  exit 1
fi
echo "$out"
grep -q 'readout/acquire/decoder.cpp:.*readout/acquire/ may not include readout/display/readout_model.h' <<<"$out"
grep -q 'readout/store/state_file.cpp:.*platform/screen/screen.h' <<<"$out"
[ "$(wc -l <<<"$out")" -eq 2 ]
