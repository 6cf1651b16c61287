#!/usr/bin/env bash
# Builds the template parsers under libFuzzer with clang (AddressSanitizer on) and runs each target for
# a bounded time. Exit status non-zero when a target crashes, leaks or breaks a round trip.
#   fuzz/run.sh [work folder] [seconds per target]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${1:-$(mktemp -d)}
SECONDS_PER_TARGET=${2:-20}
CXX=${FUZZ_CXX:-clang++}
if ! command -v "$CXX" >/dev/null; then
  echo "fuzz: $CXX not found (scripts/install-deps installs clang)" >&2
  exit 1
fi
mkdir -p "$WORK"
FLAGS=(-std=c++2b -O1 -g -fsanitize=fuzzer,address -fno-omit-frame-pointer -I "$ROOT/fuzz/compat" -I "$ROOT")
read -r -a RE2_FLAGS <<<"$(pkg-config --cflags --libs re2)"
COMMON=(
  "$ROOT/core/template_creator/text.cpp"
  "$ROOT/core/template_creator/parser/variable_parser.cpp"
  "$ROOT/core/util/utf8.cpp"
  "$ROOT/fuzz/stub_warn.cpp"
)
status=0
for target in sty_parser variable_parser; do
  exe="$WORK/fuzz_$target"
  srcs=("$ROOT/fuzz/fuzz_$target.cpp" "${COMMON[@]}")
  [ "$target" = sty_parser ] && srcs+=("$ROOT/core/template_creator/parser/sty_parser.cpp")
  "$CXX" "${FLAGS[@]}" "${srcs[@]}" "${RE2_FLAGS[@]}" -o "$exe"
  corpus="$WORK/corpus_$target"
  mkdir -p "$corpus"
  # Seeds: our fixture templates (and their variable sections for the declaration parser).
  for f in "$ROOT"/tests/fixtures/templates/*/*/*.sty; do
    name=$(basename "$(dirname "$f")")_$(basename "$f")
    if [ "$target" = sty_parser ]; then cp "$f" "$corpus/$name"; else
      awk 'BEGIN{RS="%%"} NR==2{printf "%s", $0}' "$f" >"$corpus/$name"; fi
  done
  echo "fuzz: $target for ${SECONDS_PER_TARGET}s"
  if ! (cd "$WORK" && "$exe" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -dict="$ROOT/fuzz/templates.dict" -print_final_stats=1 "$corpus" >"$WORK/$target.log" 2>&1); then
    echo "fuzz: $target FAILED, see $WORK/$target.log and the crash-* file in $WORK" >&2
    tail -40 "$WORK/$target.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$WORK/$target.log" | tail -2
  fi
done
exit $status
