#!/usr/bin/env bash
# Click to page 1 painted: in headless Chromium against the browser host, a series of three
# questions is saved on a fresh workspace, then the generator's "Compiler en PDF" is clicked and the
# time to the frame after page 1's new image is decoded in the page is measured, against bare
# lualatex run on the .tex file that the compile wrote (same arguments and TEXINPUTS), in pairs
# whose order alternates, with Ghostscript's compression left after each answer waited for outside
# the measures, and so is the shared font cache's document the program runs from its start. Prints
# the load over the run, bare's median and spread, each build's click median and the pairs' own
# ratios (median, mean of the middle half, spread; target <= 1.10), and where a click's time goes
# (the compile's answer in the page, page 1 decoded, the frame painting it).
# Everything (the program and its LuaLaTeX, Chromium, the bare lualatex) runs on the same cores.
# VZ_BENCH_PAIRS: rounds (24). VZ_BENCH_CPUS: the cores (taskset list, default the last four).
# VZ_BENCH_MODEL: the layout by its label in the model list. VZ_BENCH_PROFILE: a folder where one
# click's CPU profile of the page is written (click.cpuprofile, for Chromium's devtools, and
# click.json; read it with `node bench/click_to_page.profile.mjs <folder>`) and its trace.
# VZ_BENCH_LOG=<file>: each program's log of the measured rounds is written to <file>.0 (and .1).
# VZ_BENCH_BASELINE=<another build folder>: that build's program is measured in the same rounds, a
# click of each and a bare run per round in turning orders, so that both meet the same load.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
[ -x "$BUILD/app/vizaravu" ] || { echo "click_to_page: $BUILD/app/vizaravu not built"; exit 0; }
[ -d ui/node_modules/playwright-core ] || { echo "click_to_page: ui/node_modules missing (make deps)"; exit 0; }
[ -x "${VZ_CHROMIUM:-/usr/bin/chromium}" ] || { echo "click_to_page: no chromium"; exit 0; }
command -v lualatex >/dev/null || { echo "click_to_page: no lualatex"; exit 0; }
n=$(nproc)
CPUS=${VZ_BENCH_CPUS:-$(( n > 4 ? n - 4 : 0 ))-$(( n - 1 ))}
VZ_BENCH_CPUS=$CPUS VZ_BUILD_DIR=$(cd "$BUILD" && pwd) exec taskset -c "$CPUS" node bench/click_to_page.mjs
