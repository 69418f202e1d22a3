# Bounded libFuzzer runs of the readers (clang, sanitizers on).
set -euo pipefail
CC=clang-16 CXX=clang++-16 cmake -S "$CAISSE_ROOT" -B "$CAISSE_ROOT/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCAISSE_SANITIZE=ON -DCAISSE_FUZZ=ON -DCAISSE_SHELL=OFF >/dev/null
targets=$(cd "$CAISSE_ROOT/tests/fuzz" 2>/dev/null && ls *.cpp 2>/dev/null | sed 's/\.cpp$//' || true)
[ -n "$targets" ] || exit 0
ninja -C "$CAISSE_ROOT/build-fuzz" -j "$CAISSE_JOBS" $targets
for t in $targets; do
  corpus="$CAISSE_ROOT/build-fuzz/corpus-$t"
  mkdir -p "$corpus"
  seeds="$CAISSE_ROOT/tests/fuzz/seeds/$t"
  [ -d "$seeds" ] || seeds=
  "$CAISSE_ROOT/build-fuzz/$t" -max_total_time="${CAISSE_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" $seeds 2>&1 | tail -n 12
done
