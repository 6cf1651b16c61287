#!/usr/bin/env bash
# A period batch of 20 sessions until every PDF is final (compression on, then off) against four bare
# lualatex on the same .tex files, in the same rounds, at loads made here: first none of our own,
# then busy loops at normal priority, one and a half times the cores (VZ_BENCH_LOADS="0 22" sets the
# numbers of loops). The loops are started here and stopped by their ids before the next load and at
# the end. Each figure comes with the load its side met (runnable tasks and busy cores, sampled while
# it ran, its own LuaLaTeX runs included), the number of loops, each round's ratio and the time from
# the last PDF copied to "batch-complete" (what the compressions add after the LuaLaTeX runs).
# VZ_BENCH_ROUNDS sets the rounds (4). Target: compression on at most 1.15 times the bare runs at
# every load.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
bin=$BUILD/bench/planning_batch/bench_batch_compile
if [ ! -x "$bin" ]; then
  echo "batch_under_load: $bin not built (ninja -C $BUILD bench_batch_compile)"
  exit 0
fi
cores=$(nproc)
loads=${VZ_BENCH_LOADS:-"0 $((cores * 3 / 2))"}
loops=()
stop_loops() {
  for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${loops[@]}"; do wait "$p" 2>/dev/null || true; done
  loops=()
}
trap stop_loops EXIT
for n in $loads; do
  for ((i = 0; i < n; i++)); do
    (while :; do :; done) &
    loops+=($!)
  done
  sleep 3  # the loops spread over the cores
  VZ_BENCH_BUSY_LOOPS=$n "$bin" --benchmark_filter='BM_BatchUntilEveryPdfFinalVsBare/20/' 2>&1 |
    grep -E '^(batch of|BM_|bare lualatex failed|batch:)'
  stop_loops
done
