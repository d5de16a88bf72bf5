#!/usr/bin/env bash
# Builds the Release tool, the floor and the benchmark (preset bench, in
# build/bench) and runs it: the tool end to end against the floor (the same
# simplifier with only the reading and writing any tool must do), node
# running the same npm release with its default tiers and with
# --no-liftoff, and cat. Prints the machine and the markdown tables; they
# are also left in build/bench/benchmark.md.
# Arguments go to the benchmark (e.g. --runs 3, --only torus, --no-largest).
# Takes a few minutes; not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null

build=build/bench
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GiB;" \
     "$(uname -sr); node $(node --version); load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$build/bench/qelt_bench" --out "$build/benchmark.md" "$@"
