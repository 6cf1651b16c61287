#!/usr/bin/env bash
# The page's views as it calls them, on the benchmarks' workspace (bench/fixtures) of one, three and six
# school years, over the page's bridge socket of the headless program:
#   the cold views: get_dashboard_stats and get_planning_status each sent alone, with every month file's
#     bytes just changed (cold), with the files only re-dated as a sync tool leaves them, and warm; against
#     a trivial command alone in the same run (the anchor). Target: cold ≤ 100 ms at every size.
#     VZ_BENCH_COLD_ONLY=1 prints only these lines.
#   a trivial command beside heavy reads: the dashboard's reads (get_dashboard_stats, get_recent_series)
#     with the month files just changed, then at once get_publish_queue and get_default_paths; how long
#     the trivial ones waited, against the same sent alone (the anchor). Target: ≤ 10 ms.
#   the generator's history of a class: list_class_history (one call), warm, against the month-by-month
#     list_available_dates chain the page made before (the anchor). Target: ≤ 20 ms warm at six years.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
PROGRAM=${VIZARAVU_BIN:-$BUILD/app/vizaravu}
FIXTURE=$BUILD/bench/fixtures/make_year_fixture
for f in "$PROGRAM" "$FIXTURE"; do [ -x "$f" ] || { echo "view_calls: $f not built"; exit 0; }; done
[ -d ui/node_modules/playwright-core ] || { echo "view_calls: ui/node_modules missing (make deps)"; exit 0; }
[ -x "${VZ_CHROMIUM:-/usr/bin/chromium}" ] || { echo "view_calls: no chromium"; exit 0; }
VZ_BUILD_DIR=$(cd "$(dirname "$PROGRAM")/.." && pwd) VZ_FIXTURE=$(realpath "$FIXTURE") exec node bench/view_calls.mjs
