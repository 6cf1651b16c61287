#!/usr/bin/env bash
# The dashboard painted on a full workspace: writes the benchmarks' workspace (bench/fixtures) of one
# school year, then of three, then of six, starts the headless program on it and loads the page in headless
# Chromium; prints, from the page's load event, the time to the dashboard's figures being shown
# (the counts of "Votre production"), with the time to the empty frame as anchor. "first" is the
# load after every month file changed (read again), "again" a reload with the files unchanged.
# Target: figures < 300 ms after load at one, three and six years. The machine's load is printed
# with each line. VZ_BENCH_YEARS=1,3 picks the sizes, VZ_BENCH_RUNS the loads per size, and
# VZ_BENCH_TRACE=1 prints, for every load, when each module and each bridge call left and arrived.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
PROGRAM=${VIZARAVU_BIN:-$BUILD/app/vizaravu}
FIXTURE=$BUILD/bench/fixtures/make_year_fixture
for f in "$PROGRAM" "$FIXTURE"; do [ -x "$f" ] || { echo "dashboard_paint: $f not built"; exit 0; }; done
[ -d ui/node_modules/playwright-core ] || { echo "dashboard_paint: ui/node_modules missing (make deps)"; exit 0; }
[ -x "${VZ_CHROMIUM:-/usr/bin/chromium}" ] || { echo "dashboard_paint: no chromium"; exit 0; }
VZ_BUILD_DIR=$(cd "$(dirname "$PROGRAM")/.." && pwd) VZ_FIXTURE=$(realpath "$FIXTURE") exec node bench/dashboard_paint.mjs
