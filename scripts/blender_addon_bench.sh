#!/usr/bin/env bash
# The Blender add-on's benchmark (BENCHMARKS.md, "The Blender add-on"):
# builds the zip, then times Generate LODs against qelt-lod-mesh alone on a
# 100k-triangle rigged character and compares with Decimate.
#
#   scripts/blender_addon_bench.sh [ROUNDS]    # default 5
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build_blender_addon.sh build/qelt_lod_addon.zip >/dev/null
user="$(mktemp -d)"
trap 'rm -rf "$user"' EXIT
BLENDER_USER_SCRIPTS="$user" blender -b --factory-startup --python-exit-code 1 \
    --python bench/blender_addon/bench.py -- build/qelt_lod_addon.zip "${1:-5}" 2>&1 |
    grep -vE "^(Read |Blender quit|Info: |Modules Installed|addon_utils)|^$"

# Beside Decimate: the test character (two meshes, shape keys) and the
# quality corpus's character split into two meshes under one rig (its
# other characters are one mesh each and have no shape keys). Made from
# Debian's cube2-data as scripts/quality.sh makes it.
corpus=build/addon_bench
mkdir -p "$corpus"
specs=(character)
models=/usr/share/games/cube2/packages/models/frankie
if [[ -f $models/Frankie.iqm ]]; then
    if [[ ! -s $corpus/frankie_parts.glb ]]; then
        /usr/bin/python3 quality/iqm_to_glb.py $models/Frankie.iqm "$corpus/frankie.glb" \
            Body=$models/flyingsquirrel_skin_col.jpg Tail=$models/frankie_tail2.png
        blender -b --factory-startup --python-exit-code 1 --python quality/prepare.py -- \
            "$corpus/frankie.glb" "$corpus/frankie_parts.glb" --split-at 0.45 >"$corpus/prepare.log" 2>&1
    fi
    specs+=("$PWD/$corpus/frankie_parts.glb")
else
    echo "(cube2-data is not installed: scripts/quality.sh installs it; the corpus character is left out)"
fi
BLENDER_USER_SCRIPTS="$user" blender -b --factory-startup --python-exit-code 1 \
    --python bench/blender_addon/decimate.py -- build/qelt_lod_addon.zip "${specs[@]}" 2>&1 |
    grep -E "^(\||[a-z_]+: [0-9]|source border)|Traceback|Error"
