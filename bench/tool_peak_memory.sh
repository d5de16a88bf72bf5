#!/usr/bin/env bash
# Peak RSS of each tool on a request at every limit (bench/largest_request.py):
# the filter, and the update tool in one call and in steps. The front end's
# -j cap (kWorstRunBytes in mesh/options/options.cpp) must stay above these
# plus its own copies of the request and the answer.
#
#   bench/tool_peak_memory.sh [BUILD_DIR]    (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 bench/largest_request.py 1 "$work/v1.bin" >/dev/null
/usr/bin/python3 bench/largest_request.py 2 "$work/one.bin" 0x60 >/dev/null
/usr/bin/python3 bench/largest_request.py 2 "$work/steps.bin" 0x80000060 >/dev/null
echo "| run | request MiB | seconds | peak RSS MiB |"
echo "|---|---:|---:|---:|"
run() {
    local label=$1 tool=$2 request=$3
    /usr/bin/time -f "%e %M" -o "$work/time" "$build/$tool" <"$request" >/dev/null
    awk -v label="$label" -v bytes="$(stat -c %s "$request")" \
        '{ printf "| %s | %.0f | %s | %.0f |\n", label, bytes / 1048576, $1, $2 / 1024 }' "$work/time"
}
run "qelt-character-lod" qelt-character-lod "$work/v1.bin"
run "qelt-character-lod-update, one call (0x60)" qelt-character-lod-update "$work/one.bin"
run "qelt-character-lod-update, in steps (0x80000060)" qelt-character-lod-update "$work/steps.bin"
echo
echo "command: bench/tool_peak_memory.sh $*"
