#!/usr/bin/env bash
# Builds the Debian package of the release build, and the Blender add-on's
# zip beside it, into build/package/ (made afresh each run):
#
#   scripts/package.sh        # build/package/qelt-lod-mesh_VERSION_amd64.deb, qelt_lod_addon.zip
#   apt install ./build/package/qelt-lod-mesh_*.deb
#
# What the package holds and needs: README.md, "Debian package".
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
out=build/package
rm -rf "$out" build/release/package-staging
mkdir -p "$out"
# CPack's staging folder stays in the build tree; only the results go out.
cpack --config build/release/CPackConfig.cmake -B build/release/package-staging
mv build/release/package-staging/*.deb "$out/"
rm -rf build/release/package-staging
scripts/build_blender_addon.sh "$out/qelt_lod_addon.zip"
ls -l "$out"
