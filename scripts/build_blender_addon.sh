#!/usr/bin/env bash
# Builds the Blender add-on's zip: static Linux x86-64 builds of
# qelt-lod-mesh and qelt-character-lod (preset addon) beside the add-on's
# Python package. Install the zip in Blender (Preferences > Add-ons >
# Install) or headless with bpy.ops.preferences.addon_install.
#
#   scripts/build_blender_addon.sh [OUTPUT.zip]    # default build/qelt_lod_addon.zip
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/qelt_lod_addon.zip}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

cmake --preset addon >/dev/null
cmake --build --preset addon

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/qelt_lod/bin"
cp blender_addon/qelt_lod/*.py "$stage/qelt_lod/"
for program in qelt-lod-mesh qelt-character-lod qelt-character-lod-update; do
    strip -o "$stage/qelt_lod/bin/$program" "build/addon/$program"
done
mkdir -p "$(dirname "$out")"
rm -f "$out.tmp"
(cd "$stage" && zip -q -r -X "$out.tmp" qelt_lod)
mv "$out.tmp" "$out"
echo "add-on: $out"
