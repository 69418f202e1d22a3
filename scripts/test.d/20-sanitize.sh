# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (those needing the private keyring or spooler skip themselves here).
set -euo pipefail
cmake -S "$CAISSE_ROOT" -B "$CAISSE_ROOT/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCAISSE_SANITIZE=ON -DCAISSE_SHELL=OFF -DCAISSE_WERROR=ON >/dev/null
ninja -C "$CAISSE_ROOT/build-asan" -j "$CAISSE_JOBS" caisse_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$CAISSE_ROOT/build-asan" -j "$CAISSE_JOBS" --output-on-failure
