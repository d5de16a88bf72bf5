#!/usr/bin/env bash
# Counts the instructions of whole runs of the tool and of the benchmark's
# floor (bench/floor_main.cpp: the bytes read into the simplifier's arrays,
# the simplifier, the response written) with cachegrind, the yardstick for
# the simplifier backend: unlike time on this shared machine, the counts
# repeat exactly. Builds both, dynamic Release, in build/perf, writes the
# benchmark's tori with qelt_bench --save-requests, sets their options to
# 0x41 and 0x1, and prints one line per case: the tool's instruction count,
# the floor's, their ratio, and the first 12 hex digits of the response's
# md5 (the same digits mean the same bytes; the floor's must match).
#
#   scripts/count_instructions.sh [CASE...]   cases: 100k-0x41 100k-0x1 1M-0x41 (default: all three)
#
# About 40 s per 100k case and 6 minutes for 1M; not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null

build=build/perf
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQELT_BUILD_TESTS=OFF -DQELT_STATIC_TOOL=OFF >/dev/null
cmake --build "$build" -j2 --target qelt_bench qelt_bench_floor qelt-character-lod >/dev/null
tool="$build/qelt-character-lod"
floor="$build/bench/qelt_bench_floor"

work="$build/requests"
mkdir -p "$work"
"$build/bench/qelt_bench" --obj examples/pirate.obj --save-requests "$work" 2>/dev/null

# with_options SOURCE OPTIONS_BYTE TARGET: the request with its options word
# (bytes 28..31, little-endian) set to OPTIONS_BYTE.
with_options() {
    cp "$work/$1" "$work/$3"
    printf "\\x$2\\x00\\x00\\x00" | dd of="$work/$3" bs=1 seek=28 conv=notrunc status=none
}
with_options torus_100k_tris.bin 41 100k-0x41.bin
with_options torus_100k_tris.bin 01 100k-0x1.bin
with_options torus_1M_tris.bin 41 1M-0x41.bin

cases=("$@")
((${#cases[@]})) || cases=(100k-0x41 100k-0x1 1M-0x41)
# count PROGRAM CASE TAG: runs PROGRAM on the case under cachegrind and
# prints its instruction count; the response goes to CASE.TAG.response.
count() {
    local log="$work/$2.$3.cachegrind.log"
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null "$1" \
        <"$work/$2.bin" >"$work/$2.$3.response" 2>"$log"
    sed -n 's/.*I *refs: *//p' "$log" | tr -d ','
}

for c in "${cases[@]}"; do
    [[ -f "$work/$c.bin" ]] || { echo "count_instructions: no case $c" >&2; exit 2; }
    tool_count=$(count "$tool" "$c" tool)
    floor_count=$(count "$floor" "$c" floor)
    md5=$(md5sum <"$work/$c.tool.response" | cut -c1-12)
    cmp -s "$work/$c.tool.response" "$work/$c.floor.response" ||
        { echo "count_instructions: $c: the floor's response differs from the tool's" >&2; exit 1; }
    echo "$c: tool $tool_count instructions, floor $floor_count, tool / floor" \
         "$(awk -v a="$tool_count" -v b="$floor_count" 'BEGIN { printf "%.4f", a / b }'), response md5 $md5"
done
