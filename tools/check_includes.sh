#!/usr/bin/env bash
# The platform's folders stand on each other one way only:
#   os/      the Linux process: includes no other platform folder
#   pc/      the PC: os/ only        screen/  cells, keys, views: os/ only
#   lpt/     the ports: pc/ and os/
# and nothing under platform/ includes a program (readout/, portspeed/,
# tools/). The readout's folders form a ladder, each on those below it:
#   state/      the records                    store/   the files: state/,
#   acquire/    state/                                  and of the platform
#   display/    acquire/, state/                        os/ and pc/clock only
#   setup/, functions/   display/, acquire/, state/ (functions/ also store/)
#   screens/    the readout screen: all of the above
#   frame/      menus, start-up, dialogs: all of the above
# The static libraries would link whichever way the arrows ran, so this
# reads the #include lines. Prints each include the wrong way and fails;
# run from anywhere in the tree.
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

# readout_allowed FOLDER -> the readout folders it may include
readout_allowed() {
  case "$1" in
    state) echo "state" ;;
    store) echo "state store" ;;
    acquire) echo "state acquire" ;;
    display) echo "state acquire display" ;;
    setup) echo "state acquire display setup" ;;
    functions) echo "state store acquire display functions" ;;
    screens) echo "state store acquire display setup functions screens" ;;
    frame) echo "state store acquire display setup functions screens frame" ;;
  esac
}

# The #include "..." lines of a file as LINE:PATH.
includes_of() {
  grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1" |
    sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/'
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
  done < <(includes_of "$file")
done < <(find platform -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

while IFS= read -r file; do
  folder=${file#readout/}
  folder=${folder%%/*}
  ok=$(readout_allowed "$folder")
  if [ -z "$ok" ]; then
    echo "$file: readout/$folder/ is not a known folder"
    bad=1
    continue
  fi
  while IFS=: read -r line inc; do
    case "$inc" in
      readout/*)
        target=${inc#readout/}
        tfolder=${target%%/*}
        if [[ " $ok " != *" $tfolder "* ]]; then
          echo "$file:$line: readout/$folder/ may not include $inc"
          bad=1
        fi ;;
      portspeed/* | tools/*)
        echo "$file:$line: includes another program's $inc"
        bad=1 ;;
      platform/*)
        if [ "$folder" = store ]; then
          case "$inc" in
            platform/os/* | platform/pc/clock.h) ;;
            *) echo "$file:$line: readout/store/ may use only the platform's os/ and pc/clock: $inc"
               bad=1 ;;
          esac
        fi ;;
    esac
  done < <(includes_of "$file")
done < <(find readout -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
exit $bad
