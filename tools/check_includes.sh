#!/usr/bin/env bash
# The platform's folders stand on each other one way only:
#   os/      the Linux process: includes no other platform folder
#   pc/      the PC: os/ only        screen/  cells, keys, views: os/ only
#   lpt/     the ports: pc/ and os/
# and nothing under platform/ includes a program (readout/, portspeed/,
# tools/). The static libraries would link whichever way the arrows ran, so
# this reads the #include lines. Prints each include the wrong way and
# fails; run from anywhere in the tree.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {  # allowed FOLDER -> the folders it may include
  case "$1" in
    os) echo "os" ;;
    pc) echo "os pc" ;;
    screen) echo "os screen" ;;
    lpt) echo "os pc lpt" ;;
  esac
}

bad=0
loose=$(find platform -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ -n "$loose" ]; then
  echo "source files directly under platform/ (each belongs in a folder):"
  echo "$loose"
  bad=1
fi
while IFS= read -r file; do
  folder=${file#platform/}
  folder=${folder%%/*}
  ok=$(allowed "$folder")
  if [ -z "$ok" ]; then
    echo "$file: platform/$folder/ is not a known folder"
    bad=1
    continue
  fi
  while IFS=: read -r line inc; do
    target=${inc#platform/}
    case "$inc" in
      readout/* | portspeed/* | tools/*)
        echo "$file:$line: includes the program's $inc"
        bad=1 ;;
      platform/*)
        tfolder=${target%%/*}
        if [[ " $ok " != *" $tfolder "* ]]; then
          echo "$file:$line: platform/$folder/ may not include $inc"
          bad=1
        fi ;;
    esac
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find platform -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
exit $bad
