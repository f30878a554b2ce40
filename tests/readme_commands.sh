#!/usr/bin/env bash
# The README opens with its two commands, each one line: the first installs
# the readout's packages, configures the `vantor` preset, builds and starts
# vantor in build/; the second installs every package .ci/run needs and runs
# .ci/run's test command. This keeps their package lists in step with
# .ci/run and with each other.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
status=0
fail() { echo "FAIL: $*"; status=1; }

commands=$(grep -E '^    sudo apt-get' "$top/README.md" | head -2)
first=$(sed -n 1p <<<"$commands")
second=$(sed -n 2p <<<"$commands")
[ -n "$second" ] || { echo "FAIL: the README does not open with two install commands"; exit 1; }
# Both stand before any other indented block of the README.
first_block=$(grep -m1 -nE '^    ' "$top/README.md" | cut -d: -f1)
first_line=$(grep -m1 -nF "$first" "$top/README.md" | cut -d: -f1)
[ "$first_block" = "$first_line" ] || fail "the README's first indented line is not its first command"

packages() { sed -E 's/.*apt-get install -y ([^&]*)&&.*/\1/' <<<"$1" | tr ' ' '\n' | sed '/^$/d' | sort -u; }
need=$(sed -n '/^need=(/,/)/p' "$top/.ci/run" | sed 's/need=(//; s/)//' | tr ' ' '\n' | sed '/^$/d' | sort -u)

[[ "$first" == *"&& cmake --preset vantor && cmake --build --preset vantor && cd build && ./vantor" ]] ||
  fail "the first command does not end by building and starting vantor: $first"
[[ "$second" == *"&& cmake --preset release && cmake --build --preset release && ctest --preset release" ]] ||
  fail "the second command does not end with the test command: $second"
grep -qxF 'cmake --preset release' "$top/.ci/run" && grep -qxF 'ctest --preset release' "$top/.ci/run" ||
  fail ".ci/run does not run the release test command"

missing=$(comm -23 <(packages "$first") <(packages "$second"))
[ -z "$missing" ] || fail "the first command installs what the second does not: $missing"
diff_out=$(diff <(packages "$second") <(echo "$need"))
[ -z "$diff_out" ] || fail "the second command's packages differ from .ci/run's need list:"$'\n'"$diff_out"
# The first list holds no test-only package.
for p in libgtest-dev libgmock-dev libbenchmark-dev; do
  packages "$first" | grep -qx "$p" && fail "the first command installs $p, which only the tests need"
done
exit $status
