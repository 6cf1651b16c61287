#!/usr/bin/env bash
# The first compile of a new teacher and the first compile in a new workspace, through the page's
# bridge (compile_question_set as the generator's screen sends it, answer awaited) against bare
# lualatex on the .tex file that compile wrote, in pairs whose order alternates; each pair's
# program is started afresh and not counted:
#   - new user: a fresh HOME (so a fresh font cache of the program), against bare lualatex with an
#     empty HOME (TeX builds its own font names and caches); target <= 1.30 (median of the pairs' ratios);
#   - new workspace: a fresh workspace on a warm font cache, right after start, against bare
#     lualatex with a warm HOME.
#   - a new user's second and third compiles (right after the first, the font warm-up running),
#     against bare lualatex's own second and third runs on a new home; target <= 1.15 each.
# Prints the medians, the load and the median of the pairs' ratios. VZ_BENCH_PAIRS: pairs (6);
# VZ_BENCH_ONLY=later: the second and third compiles only.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
[ -x "$BUILD/app/vizaravu" ] || { echo "first_compile: $BUILD/app/vizaravu not built"; exit 0; }
[ -d ui/node_modules/playwright-core ] || { echo "first_compile: ui/node_modules missing (make deps)"; exit 0; }
[ -x "${VZ_CHROMIUM:-/usr/bin/chromium}" ] || { echo "first_compile: no chromium"; exit 0; }
command -v lualatex >/dev/null || { echo "first_compile: no lualatex"; exit 0; }
VZ_BUILD_DIR=$(cd "$BUILD" && pwd) exec node bench/first_compile.mjs
