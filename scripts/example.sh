#!/usr/bin/env bash
# Builds the release preset and writes a LOD chain of the example pirate
# into build/example-lods/, printing qelt-lod-mesh's summary, with its
# viewer (pirate.html) and contact sheet (pirate.png).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qelt-lod-mesh
rm -rf build/example-lods
build/release/qelt-lod-mesh --lods 0.5,0.25,0.1 -o build/example-lods \
    --report build/example-lods/pirate.html --sheet build/example-lods/pirate.png examples/pirate.obj
