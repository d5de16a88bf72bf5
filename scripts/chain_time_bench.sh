#!/usr/bin/env bash
# Time of a whole LOD chain: three levels (0.5, 0.25, 0.1) of qelt-lod-mesh
# (the one glTF file, and --separate) against gltfpack, gltf-transform and
# MeshLab making the same three levels at our triangle counts, CPU and wall,
# medians over several rounds, on the quality corpus's larger characters
# and a denser one made here (frankie subdivided once, 28,764 triangles).
# Prepares the quality corpus (scripts/quality.sh --prepare: packages, peers,
# build), then writes build/chain_time/chain_time.md and chain_time.json.
#
#   scripts/chain_time_bench.sh [--runs N] [--assets a,b] [--out DIR]
#
# Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

out=build/chain_time
args=()
while (($#)); do
    case $1 in
        --runs) args+=(--runs "$2"); shift ;;
        --assets) args+=(--assets "$2"); shift ;;
        --out) out=$2; shift ;;
        *) echo "usage: scripts/chain_time_bench.sh [--runs N] [--assets a,b] [--out DIR]" >&2; exit 2 ;;
    esac
    shift
done

scripts/quality.sh --prepare >/dev/null
mkdir -p "$out"
dense=$out/frankie_dense.glb
if [[ ! -s $dense ]]; then
    blender -b --factory-startup --python-exit-code 1 --python quality/prepare.py -- \
        build/quality/corpus/frankie.glb "$dense" --subdivide 1 >"$out/prepare.log" 2>&1 ||
        { echo "chain_time: making $dense failed, see $out/prepare.log" >&2; exit 1; }
fi
/usr/bin/python3 bench/chain_time/chain_time.py --corpus build/quality/corpus --tool-dir "$root/build/release" \
    --out "$(realpath "$out")" --dense "$dense" "${args[@]}"
