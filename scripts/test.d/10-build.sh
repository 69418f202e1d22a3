# Release build of the core, the program, the tools and the tests.
set -euo pipefail
cmake -S "$CAISSE_ROOT" -B "$CAISSE_ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCAISSE_WERROR=ON >/dev/null
ninja -C "$CAISSE_ROOT/build" -j "$CAISSE_JOBS"
