#!/usr/bin/env bash
# The manual pages of this build read without a warning from groff (-ww, every
# warning) or man (--warnings), at the terminal width of a small window.
set -u
build=${1:?usage: manual_pages.sh BUILD_DIR}
status=0
pages=("$build"/man/*.1)
[ -e "${pages[0]}" ] || { echo "FAIL: no manual pages in $build/man"; exit 1; }
for tool in groff man; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
for page in "${pages[@]}"; do
  for check in "groff -ww -man -z -Tutf8 $page" "man --warnings -l $page"; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=60 $check 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
      echo "FAIL: $check:"
      echo "$warnings"
      status=1
    fi
  done
  # Every page names its program and the version of this build.
  name=$(basename "$page" .1)
  head -1 "$page" | grep -q "^\.TH ${name^^} 1 .*vantor [0-9]" || { echo "FAIL: $page: bad .TH line"; status=1; }
done
# The words a section of a page lists (the first word after each .TP).
listed() {
  awk -v section="$2" '$0 == ".SH " section {on = 1; next} /^\.SH/ {on = 0}
    on && prev == ".TP" {gsub(/"/, "", $2); print $2} {prev = $0}' "$build/man/$1.1" | sort -u
}
# encsim's page describes exactly the commands its --help lists.
help_words=$("$build/encsim" --help | grep -oE '^  [a-z]+ ' | tr -d ' ' | sort -u)
page_words=$(listed encsim COMMANDS)
if [ "$help_words" != "$page_words" ]; then
  echo "FAIL: encsim(1) COMMANDS differ from encsim --help:"
  diff <(echo "$help_words") <(echo "$page_words")
  status=1
fi
# vantor's page describes exactly the options of its --help.
help_words=$("$build/vantor" --help | grep -oE '^  --[a-z-]+' | tr -d ' ' | sort -u)
page_words=$(listed vantor OPTIONS | sed 's/\\-/-/g')
if [ "$help_words" != "$page_words" ]; then
  echo "FAIL: vantor(1) OPTIONS differ from vantor --help:"
  diff <(echo "$help_words") <(echo "$page_words")
  status=1
fi
# Pexmo.Doc, which pexmo's usage names, is pexmo's page as text.
"$(dirname "$0")/../tools/make_pexmo_doc.sh" "$build" --check || status=1
exit $status
