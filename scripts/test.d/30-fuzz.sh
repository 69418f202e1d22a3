# Bounded libFuzzer runs of the readers (clang, sanitizers on).
set -euo pipefail
CC=clang-16 CXX=clang++-16 cmake -S "$CAISSE_ROOT" -B "$CAISSE_ROOT/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCAISSE_SANITIZE=ON -DCAISSE_FUZZ=ON -DCAISSE_SHELL=OFF -DCAISSE_WERROR=ON >/dev/null
targets=$(cd "$CAISSE_ROOT/tests/fuzz" && ls *.cpp | sed 's/\.cpp$//')
if [ -z "$targets" ]; then
  echo "30-fuzz: no fuzz target in tests/fuzz" >&2
  exit 1
fi
ninja -C "$CAISSE_ROOT/build-fuzz" -j "$CAISSE_JOBS" $targets
for t in $targets; do
  corpus="$CAISSE_ROOT/build-fuzz/corpus-$t"
  mkdir -p "$corpus"
  seeds="$CAISSE_ROOT/tests/fuzz/seeds/$t"
  [ -d "$seeds" ] || seeds=
  log="$CAISSE_ROOT/build-fuzz/$t.log"
  # The whole log is kept: a crash report is longer than the closing figures.
  if ! "$CAISSE_ROOT/build-fuzz/$t" -max_total_time="${CAISSE_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$CAISSE_ROOT/build-fuzz/$t-" "$corpus" $seeds >"$log" 2>&1; then
    echo "30-fuzz: $t failed:" >&2
    tail -n 80 "$log" >&2
    exit 1
  fi
  tail -n 12 "$log"
done
