#!/usr/bin/env bash
# Builds the template parsers, the page bridge's message reader and the ZIP reader under libFuzzer with clang
# (AddressSanitizer on) and runs each target for a bounded time. Exit status non-zero when a target
# crashes, leaks or breaks a round trip.
#   fuzz/run.sh [work folder] [seconds per target] [target...]   (default: every target)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${1:-$(mktemp -d)}
SECONDS_PER_TARGET=${2:-20}
TARGETS=("${@:3}")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(sty_parser variable_parser bridge_reader zip_reader)
CXX=${FUZZ_CXX:-clang++}
if ! command -v "$CXX" >/dev/null; then
  echo "fuzz: $CXX not found (scripts/install-deps installs clang)" >&2
  exit 1
fi
mkdir -p "$WORK"
FLAGS=(-std=c++2b -O1 -g -fsanitize=fuzzer,address -fno-omit-frame-pointer -I "$ROOT/fuzz/compat" -I "$ROOT")
read -r -a RE2_FLAGS <<<"$(pkg-config --cflags --libs re2)"
TEMPLATE_COMMON=(
  "$ROOT/core/template_creator/text.cpp"
  "$ROOT/core/template_creator/parser/variable_parser.cpp"
  "$ROOT/core/util/utf8.cpp"
  "$ROOT/fuzz/stub_warn.cpp"
)
status=0
for target in "${TARGETS[@]}"; do
  exe="$WORK/fuzz_$target"
  srcs=("$ROOT/fuzz/fuzz_$target.cpp")
  libs=()
  dict="$ROOT/fuzz/templates.dict"
  case "$target" in
    sty_parser) srcs+=("${TEMPLATE_COMMON[@]}" "$ROOT/core/template_creator/parser/sty_parser.cpp"); libs=("${RE2_FLAGS[@]}") ;;
    variable_parser) srcs+=("${TEMPLATE_COMMON[@]}"); libs=("${RE2_FLAGS[@]}") ;;
    bridge_reader)
      srcs+=("$ROOT/app/shell/bridge_message.cpp" "$ROOT/core/json/reader.cpp" "$ROOT/core/json/writer.cpp")
      dict="$ROOT/fuzz/bridge.dict" ;;
    zip_reader)
      srcs+=("$ROOT/core/zip/reader.cpp" "$ROOT/core/util/utf8.cpp" "$ROOT/core/json/writer.cpp")
      libs=(-lz -lbz2 -lzstd -llzma)
      dict="$ROOT/fuzz/zip.dict" ;;
  esac
  "$CXX" "${FLAGS[@]}" "${srcs[@]}" "${libs[@]}" -o "$exe"
  corpus="$WORK/corpus_$target"
  mkdir -p "$corpus"
  if [ "$target" = zip_reader ]; then
    # Seeds: small archives of each compression method, made by the test helper's formats.
    cp "$ROOT"/fuzz/zip_seeds/*.zip "$corpus/"
  elif [ "$target" = bridge_reader ]; then
    # Seeds: messages as the page sends them, one nested to the reader's limit and one beyond it.
    printf '%s' '{"id":1,"cmd":"save_settings_file","args":{"filename":"settings-ui.json","data":{"a":[1,2.5,"été",null,true]}}}' >"$corpus/save"
    printf '%s' '{"id":2.5,"cmd":"plugin:app|version"}' >"$corpus/plugin"
    { printf '{"id":3,"cmd":"x","args":'; printf '[%.0s' $(seq 126); printf ']%.0s' $(seq 126); printf '}'; } >"$corpus/deep"
    { printf '{"id":4,"cmd":"x","args":'; printf '[%.0s' $(seq 400); printf '}'; } >"$corpus/too_deep"
  else
    # Seeds: our fixture templates (and their variable sections for the declaration parser).
    for f in "$ROOT"/tests/fixtures/templates/*/*/*.sty; do
      name=$(basename "$(dirname "$f")")_$(basename "$f")
      if [ "$target" = sty_parser ]; then cp "$f" "$corpus/$name"; else
        awk 'BEGIN{RS="%%"} NR==2{printf "%s", $0}' "$f" >"$corpus/$name"; fi
    done
  fi
  echo "fuzz: $target for ${SECONDS_PER_TARGET}s"
  if ! (cd "$WORK" && "$exe" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -dict="$dict" -print_final_stats=1 "$corpus" >"$WORK/$target.log" 2>&1); then
    echo "fuzz: $target FAILED, see $WORK/$target.log and the crash-* file in $WORK" >&2
    tail -40 "$WORK/$target.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$WORK/$target.log" | tail -2
  fi
done
exit $status
