#!/usr/bin/env bash
# Builds the release qelt-lod-mesh and runs the report benchmark
# (bench/report_bench.js): open-to-drawn time of reports in headless
# Chromium, the page's size over the meshes, the cost of --report and
# --sheet. Arguments: [RUNS] (loads per report, default 7) [PAGE.html...]
# (instead, compare report pages already written: each step's time). Takes
# a few minutes; not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target qelt-lod-mesh >/dev/null

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; $(chromium --version 2>/dev/null);" \
     "node $(node --version); load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
node bench/report_bench.js build/release/qelt-lod-mesh "${1:-7}" "${@:2}"
