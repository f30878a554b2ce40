#!/usr/bin/env bash
# The Debian package: built by cpack from this build tree, unpacked into a
# scratch root, and run from there. The unpacked vantor, started in a folder
# without quad.hlp, finds its help in the package's data folder.
set -u
build=${1:?usage: vantor_package.sh BUILD_DIR}
. "$(dirname "$0")/vantor_common.bash"

command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps (package dpkg-dev) is not installed"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/vantor_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no package in $work/pkg"

# The shared-library dependencies come from dpkg-shlibdeps (the ncurses
# runtime, SDL for the window, libmicrohttpd for the live view); the window's
# font is a package of its own.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libncursesw6 libsdl2 libmicrohttpd console-data; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in usr/bin/vantor usr/bin/pexmo usr/bin/encsim \
  usr/share/vantor/quad.hlp usr/share/vantor/vantor.txt usr/share/vantor/no_irq.gif \
  usr/share/man/man1/vantor.1.gz usr/share/man/man1/pexmo.1.gz usr/share/man/man1/encsim.1.gz \
  usr/share/applications/vantor.desktop; do
  grep -qx "\./$path" <<<"$contents" || fail "the package lacks /$path"
done

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
version=$(dpkg-deb -f "$deb" Version)
for program in vantor encsim; do
  out=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version says '$out', the package is $version"
done
# The installed vantor names the data folder beside it.
"$root/usr/bin/vantor" --help | grep -qxF "$root/usr/share/vantor" ||
  fail "vantor --help does not name $root/usr/share/vantor"
# The installed pages read cleanly; vantor's names the package's data folder.
zgrep -qF "/usr/share/vantor/vantor.txt" "$root/usr/share/man/man1/vantor.1.gz" ||
  fail "vantor(1) does not name /usr/share/vantor"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate (desktop-file-utils) is not installed"
desktop-file-validate "$root/usr/share/applications/vantor.desktop" || fail "desktop entry invalid"
grep -qx "Exec=vantor --window" "$root/usr/share/applications/vantor.desktop" ||
  fail "the desktop entry does not start vantor --window"

# The help from the installed data folder: the run folder holds no quad.hlp.
rm -f "$run/quad.hlp"
vantor_bin="$root/usr/bin/vantor"
start_vantor
wait_for "Press any key to continue..."
key_until x "DIGITAL READOUT  Quadrature encoder reader"
key h
wait_for "Up/Down arrows move one line, PgUp/PgDn move a page, Esc"
screen | grep -qF "File does not exist" && fail "the installed vantor did not find its help"
key Escape
wait_for "DIGITAL READOUT  Quadrature encoder reader"
key Escape
wait_for "Are you sure you want to exit? y/n"
key y
code=$(wait_exit)
[ "$code" = 0 ] || fail "exit code $code"
files=$(cd "$run" && ls -A | tr '\n' ' ')
[ "$files" = "encode.cfg vantor.cfg " ] || fail "files left in the folder: $files"
echo "package $(basename "$deb") installs and runs"
