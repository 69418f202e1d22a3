# The benchmarks, briefly: they print their figures (speed budgets are read
# here, never asserted by the unit tests).
set -euo pipefail
bench="$CAISSE_ROOT/build/caisse_bench"
if [ ! -x "$bench" ]; then
  echo "80-bench: $bench is not built (scripts/test.d/10-build.sh builds it)" >&2
  exit 1
fi
"$bench" --benchmark_min_time=0.2 --benchmark_counters_tabular=true
