# Start-up of the real window program under a private Xvfb: figures only (the
# time to the first answered state and to the first drawn screen, on a fresh
# and on an existing data folder); each round brings its own session bus and
# keyring (tests/bench/startup.mjs).
set -euo pipefail
cd "$CAISSE_ROOT"
ninja -C build -j "$CAISSE_JOBS" caisse
run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
chmod 700 "$run_dir"
XDG_RUNTIME_DIR="$run_dir" xvfb-run -a node tests/bench/startup.mjs build/caisse 5
