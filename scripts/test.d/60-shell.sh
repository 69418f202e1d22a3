# The window (GTK + WebKitGTK) under a private Xvfb and session bus, then the
# page in headless Chromium against the test host.
set -euo pipefail
cd "$CAISSE_ROOT"
ninja -C build -j "$CAISSE_JOBS" caisse caisse-shell-probe caisse-harness
export CAISSE_ROOT
run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
chmod 700 "$run_dir"
# Each test gets its own data and runtime folders; this one is for the bus and Xvfb.
XDG_RUNTIME_DIR="$run_dir" xvfb-run -a dbus-run-session -- node --test tests/shell/ 2>&1 | grep -v '^dbus-daemon\[' || exit 1
# The component tests run in 70-page.sh.
cd ui
node --test test/browser/
