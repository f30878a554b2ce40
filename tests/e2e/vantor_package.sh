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
  usr/share/vantor/Pexmo.Doc usr/share/doc/vantor/changelog.Debian.gz \
  usr/share/icons/hicolor/scalable/apps/vantor.svg usr/share/icons/hicolor/48x48/apps/vantor.png \
  usr/share/applications/vantor.desktop; do
  grep -qx "\./$path" <<<"$contents" || fail "the package lacks /$path"
done

# Lintian, where it is installed: no error or warning but those its
# overrides give a reason for.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { grep -v "root privileges" "$work/lintian.log"; fail "lintian finds errors or warnings"; }
else
  echo "lintian is not installed: the package is not checked by it"
fi
[ "$(dpkg-deb -f "$deb" Maintainer)" != "" ] || fail "no Maintainer"

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}  # the programs' version, without the packaging's revision
zcat "$root/usr/share/doc/vantor/changelog.Debian.gz" | head -1 | grep -qF "vantor ($version)" ||
  fail "the changelog's first entry is not for $version"
for program in vantor encsim; do
  out=$("$root/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $upstream" ] || fail "$program --version says '$out', the package is $version"
done
out=$("$root/usr/bin/pexmo" --version) || fail "pexmo --version failed"
[ "$out" = "pexmo (vantor $upstream)" ] || fail "pexmo --version says '$out'"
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
entry="$root/usr/share/applications/vantor.desktop"
desktop-file-validate "$entry" || fail "desktop entry invalid"
grep -qx "Icon=vantor" "$entry" || fail "the desktop entry names no icon"
# Started as a desktop would start it (gio reads Exec by the desktop entry standard's
# quoting): vantor --window in the per-user data folder, whatever the
# launcher's own folder; with XDG_DATA_HOME set, under it. A stand-in vantor
# first on PATH says how it was started.
if command -v gio >/dev/null; then
  mkdir -p "$work/fake" "$work/home dir"
  cat >"$work/fake/vantor" <<FAKE
#!/bin/sh
{ pwd; printf '%s\n' "\$@"; } >"$work/started"
FAKE
  chmod +x "$work/fake/vantor"
  for data_home in "" "$work/data home"; do
    rm -f "$work/started"
    want="${data_home:-$work/home dir/.local/share}/vantor"
    environment=(PATH="$work/fake:/usr/bin:/bin" HOME="$work/home dir")
    [ -n "$data_home" ] && environment+=(XDG_DATA_HOME="$data_home")
    (cd / && env -i "${environment[@]}" gio launch "$entry") || fail "gio launch failed"
    for _ in $(seq 50); do [ -s "$work/started" ] && break; sleep 0.1; done
    [ "$(cat "$work/started" 2>/dev/null)" = "/"$'\n'"--window"$'\n'"--folder"$'\n'"$want" ] ||
      fail "the desktop entry started: $(cat "$work/started" 2>/dev/null)"
  done
else
  echo "gio (libglib2.0-bin) is not installed: the desktop entry's command is not run"
fi

# The help from the installed data folder: the run folder holds no quad.hlp.
# Run with --folder, which makes the folder and keeps the settings there.
rm -f "$run/quad.hlp"
vantor_bin="$root/usr/bin/vantor"
vantor_args="--folder $run/machines/mill"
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
[ "$files" = "machines " ] || fail "files left in the folder: $files"
files=$(cd "$run/machines/mill" && ls -A | tr '\n' ' ')
[ "$files" = "encode.cfg vantor.cfg vantor.state " ] || fail "files left in the --folder: $files"
# A folder that cannot be made: a message and exit 1, before any screen.
err=$("$vantor_bin" --folder "$run/machines/mill/encode.cfg/sub" 2>&1 >/dev/null)
[ $? = 1 ] || fail "--folder under a file did not exit 1"
[[ "$err" == "vantor: --folder: cannot create $run/machines/mill/encode.cfg/sub: "* ]] || fail "--folder says: $err"
echo "package $(basename "$deb") installs and runs"
