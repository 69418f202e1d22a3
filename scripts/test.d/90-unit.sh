# Every CTest test of the release build (those needing services start their own).
set -euo pipefail
ctest --test-dir "$CAISSE_ROOT/build" -j "$CAISSE_JOBS" --output-on-failure
