#!/usr/bin/env bash
# Key-to-paint on the generator's statement field, typed at 33 characters a second: in the native
# window (under a virtual display) and in headless Chromium against the browser host. For each key,
# the time from being sent to the frame that paints it (median, p95, and for the last key, with how
# many keys the field is behind then). The page's probe is bench/key_to_paint_probe.js for both.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
KEYS=${VZ_BENCH_KEYS:-100}
WINDOW_TEST=$BUILD/tests/app/shell/vz_test_shell_window
if [ -x "$WINDOW_TEST" ] && command -v xvfb-run >/dev/null; then
  VZ_KEY_TO_PAINT=$KEYS xvfb-run -a -s "-screen 0 1920x1080x24" "$WINDOW_TEST" --gtest_filter=WindowKeyToPaint.Measure 2>/dev/null |
    grep "key-to-paint" || echo "key_to_paint: the window run printed no figures"
else
  echo "key_to_paint: $WINDOW_TEST not built or no xvfb-run"
fi
[ -x "$BUILD/app/vizaravu" ] && [ -d ui/node_modules/playwright-core ] || { echo "key_to_paint: program or ui/node_modules missing"; exit 0; }
VZ_BUILD_DIR=$(cd "$BUILD" && pwd) VZ_BENCH_KEYS=$KEYS node bench/key_to_paint.mjs
