# Shared by the live view's browser tests (sourced after vantor_common.bash):
# headless chromium and the page helper, a free port for the view, or a skip
# where either is missing.
browser=$(command -v chromium || true)
if [ -z "$browser" ] || ! command -v python3 >/dev/null; then
  echo "chromium or python3 is not installed: test skipped"
  exit 77  # CTest's SKIP_RETURN_CODE
fi
helper="$(dirname "$0")/live_view.py"
port=$(python3 "$helper" free-port)
base="http://127.0.0.1:$port/"
# --disable-dev-shm-usage: a container's /dev/shm is often too small for it.
browser_flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --disable-dev-shm-usage --hide-scrollbars --force-device-scale-factor=1)
[ "$(id -u)" = 0 ] && browser_flags+=(--no-sandbox)
