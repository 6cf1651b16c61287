#!/usr/bin/env bash
# The progression screen's simulation pane in headless Chromium for a year-long basket (one class,
# five sessions a week from September to June, 200 templates in ten themes): after each basket edit,
# the time from the page asking `simulate_progression_batch` to the mean curve redrawn, with the
# time from the edit itself beside it (that one includes the screen's 600 ms wait and the basket's
# save before a simulation). Target: curves redrawn < 150 ms after the simulation is asked.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
PROGRAM=${VIZARAVU_BIN:-$BUILD/app/vizaravu}
[ -x "$PROGRAM" ] || { echo "simulation_redraw: $PROGRAM not built"; exit 0; }
[ -d ui/node_modules/playwright-core ] || { echo "simulation_redraw: ui/node_modules missing (make deps)"; exit 0; }
[ -x "${VZ_CHROMIUM:-/usr/bin/chromium}" ] || { echo "simulation_redraw: no chromium"; exit 0; }
VZ_BUILD_DIR=$(cd "$(dirname "$PROGRAM")/.." && pwd) exec node bench/simulation_redraw.mjs
