#!/usr/bin/env bash
# Renders the Blender add-on's documentation picture: the bundled pirate
# and the three levels the add-on makes of it, in headless Blender
# (tests/blender_addon/render_pirate.py) under a virtual display, as
# Workbench rendering needs GL.
#
#   scripts/render_addon_picture.sh [OUT.png]    # default docs/blender-addon.png
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/blender-addon.png}")

scripts/setup.sh >/dev/null
scripts/build_blender_addon.sh build/qelt_lod_addon.zip
user=$(mktemp -d)
trap 'rm -rf "$user"' EXIT
# The add-on is installed into a temporary user scripts folder only.
status=0
xvfb-run -a -s "-screen 0 1280x800x24" env BLENDER_USER_SCRIPTS="$user/scripts" \
    timeout 300 blender -b --factory-startup --python-exit-code 1 \
    --python tests/blender_addon/render_pirate.py -- build/qelt_lod_addon.zip examples/pirate.obj "$out.tmp.png" \
    >"$user/blender.log" 2>&1 || status=$?
if ((status)) || [[ ! -s $out.tmp.png ]]; then
    cat "$user/blender.log"
    rm -f "$out.tmp.png"
    echo "render_addon_picture: Blender failed ($status)" >&2
    exit 1
fi
grep "^render_pirate:" "$user/blender.log"
mv "$out.tmp.png" "$out"
echo "render_addon_picture: $out, $(stat -c %s "$out") bytes"
