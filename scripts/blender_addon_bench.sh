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
