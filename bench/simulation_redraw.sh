#!/usr/bin/env bash
# The progression screen's simulation pane in headless Chromium for a basket of 200 templates in ten
# themes (one class, five sessions a week): after each edit, the time from the page asking
# `simulate_progression_batch` to the mean curve redrawn, with the time from the edit itself beside it.
# Two series: a template's weight moved (simulated without a save, on the stored period of the whole
# school year) and a box ticked (saved first, which stores the calendar's first period).
# Target: curves redrawn < 150 ms after the simulation is asked.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
PROGRAM=${VIZARAVU_BIN:-$BUILD/app/vizaravu}
[ -x "$PROGRAM" ] || { echo "simulation_redraw: $PROGRAM not built"; exit 0; }
[ -d ui/node_modules/playwright-core ] || { echo "simulation_redraw: ui/node_modules missing (make deps)"; exit 0; }
[ -x "${VZ_CHROMIUM:-/usr/bin/chromium}" ] || { echo "simulation_redraw: no chromium"; exit 0; }
VZ_BUILD_DIR=$(cd "$(dirname "$PROGRAM")/.." && pwd) exec node bench/simulation_redraw.mjs
