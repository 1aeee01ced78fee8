#!/usr/bin/env bash
# The long fuzz run: every target in parallel for a while, each with its own working
# corpus (seeded from fuzz/corpus/, which is left as it is) and its own logs.
#
#   [TARGETS="fuzz_info ..."] fuzz/long-run.sh BUILD_DIR WORK_DIR SECONDS [WORKERS_PER_TARGET]
#
# BUILD_DIR is a build of the "fuzz" preset. Findings land in WORK_DIR/<target>/ as
# crash-*, leak-*, timeout-* or oom-* files; fuzz/README.md says how to read the logs.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$2
seconds=$3
workers=${4:-2}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)

all="fuzz_info fuzz_load fuzz_decode fuzz_rle8 fuzz_save fuzz_entries fuzz_text fuzz_extract fuzz_kernel_bitmaps
     fuzz_bmp_input fuzz_png fuzz_picture_input fuzz_metafiles fuzz_metafile_drawing fuzz_readers_agree"
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in ${TARGETS:-$all}; do
  # As fuzz/CMakeLists.txt: fuzz_readers_agree's entries may hold a 128 KiB colour table.
  max_len=4096
  [ "$target" = fuzz_readers_agree ] && max_len=163840
  mkdir -p "$work/$target/corpus"
  cp -n "$here/corpus/$target/"* "$work/$target/corpus/" 2>/dev/null || true
  (
    cd "$work/$target"
    "$build/bin/$target" -jobs="$workers" -workers="$workers" -max_total_time="$seconds" \
      -dict="$here/clp.dict" -max_len="$max_len" -timeout=30 -rss_limit_mb=3072 \
      -malloc_limit_mb=1100 -print_final_stats=1 -artifact_prefix="$work/$target/" \
      corpus >"$work/$target/run.log" 2>&1
  ) &
done
wait

# What each target reached: executions and features, summed over its workers.
for target in ${TARGETS:-$all}; do
  runs=$(cat "$work/$target"/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' |
         awk '{s += $1} END {print s + 0}')
  features=$(cat "$work/$target"/fuzz-*.log | grep -o 'ft: [0-9]*' | awk '{print $2}' | sort -n | tail -n 1)
  coverage=$(cat "$work/$target"/fuzz-*.log | grep -o 'cov: [0-9]*' | awk '{print $2}' | sort -n | tail -n 1)
  findings=$(find "$work/$target" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'leak-*' \
             -o -maxdepth 1 -name 'timeout-*' -o -maxdepth 1 -name 'oom-*' | wc -l)
  echo "$target: $runs executions, cov $coverage, ft $features, $findings findings," \
       "corpus $(ls "$work/$target/corpus" | wc -l) inputs"
done
