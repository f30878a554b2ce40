#!/usr/bin/env bash
# Pexmo.Doc, which pexmo's usage refers to, is its manual page as plain
# text: rendered from the build's man/pexmo.1 by groff, without the footer
# (its date would change the file every day). Writes data/Pexmo.Doc, or
# with --check says whether the one there matches the page.
#   tools/make_pexmo_doc.sh BUILD_DIR [--check]
set -euo pipefail
build=${1:?usage: make_pexmo_doc.sh BUILD_DIR [--check]}
top=$(cd "$(dirname "$0")/.." && pwd)
doc=$top/data/Pexmo.Doc
render() {
  LC_ALL=C groff -man -Tascii -P-cbou -rLL=78n -rcR=1 -rHY=0 "$build/man/pexmo.1" |
    sed '$d' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}
if [ "${2:-}" = "--check" ]; then
  if ! diff -u "$doc" <(render) >/dev/null; then
    echo "data/Pexmo.Doc differs from man/pexmo.1.in: run tools/make_pexmo_doc.sh $build"
    diff -u "$doc" <(render) | head -20
    exit 1
  fi
  exit 0
fi
render >"$doc"
