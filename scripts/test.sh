#!/usr/bin/env bash
# Sets the machine up, then builds and runs every test: the release build
# and the AddressSanitizer + UndefinedBehaviorSanitizer build, a bounded
# fuzz run and valgrind memcheck (each through its preset).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

for preset in release asan; do
    echo "== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    echo "== $preset tests"
    ctest --preset "$preset"
done

echo "== Blender add-on"
tests/blender_addon/run.sh

echo "== fuzzing, 60 s per target"
scripts/fuzz.sh 60
echo "== valgrind memcheck"
scripts/memcheck.sh
scripts/memcheck.sh --guard-pages
