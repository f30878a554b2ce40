# Shared by the vantor end-to-end tests (sourced, not a test itself): checks
# that $build holds the binaries named in $binaries, and makes $work with a
# fresh directory $run that holds only quad.hlp, and a private runtime
# directory for the encsim sockets.
build=$(cd "$build" && pwd)
for binary in $binaries; do
  [ -x "$build/$binary" ] || { echo "FAIL: $build/$binary not built"; exit 1; }
done

work=$(mktemp -d)
run="$work/run"
mkdir "$run"
cp "$build/quad.hlp" "$run/"
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -m 700 "$XDG_RUNTIME_DIR"
