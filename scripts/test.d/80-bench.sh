# The benchmarks, briefly: they print their figures (speed budgets are read
# here, never asserted by the unit tests).
set -euo pipefail
bench="$CAISSE_ROOT/build/caisse_bench"
[ -x "$bench" ] || exit 0
"$bench" --benchmark_min_time=0.2 --benchmark_counters_tabular=true
