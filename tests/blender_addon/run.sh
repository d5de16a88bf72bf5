#!/usr/bin/env bash
# Builds the add-on's zip and runs its tests in Blender: test_addon.py
# headless, then ui_test.py (modal run, undo) in a Blender with a window on
# a virtual display. Installing the add-on writes only into a temporary
# user scripts folder. With --render PNG, also renders the character and its
# levels (docs/blender-addon.png).
set -euo pipefail
cd "$(dirname "$0")/../.."
render=()
[[ "${1:-}" == "--render" ]] && render=(--render "$(realpath -m "$2")")

scripts/build_blender_addon.sh build/qelt_lod_addon.zip
user="$(mktemp -d)"
trap 'rm -rf "$user"' EXIT
display=(xvfb-run -a -s "-screen 0 1280x800x24")
status=0
# Workbench renders need a GL display, so the headless test runs under the
# virtual display too.
"${display[@]}" env BLENDER_USER_SCRIPTS="$user/a" timeout 300 blender -b --factory-startup --python-exit-code 1 \
    --python tests/blender_addon/test_addon.py -- build/qelt_lod_addon.zip "${render[@]}" >"$user/test.log" 2>&1 || status=1
grep -E "^(FAIL|blender_addon:)|Traceback" "$user/test.log" || true
"${display[@]}" env BLENDER_USER_SCRIPTS="$user/b" timeout 300 blender --factory-startup \
    --python tests/blender_addon/ui_test.py -- build/qelt_lod_addon.zip >"$user/ui.log" 2>&1 || status=1
grep -E "^(FAIL|blender_ui:)|Traceback" "$user/ui.log" || true
if ((status)); then
    echo "blender add-on tests failed; logs follow"
    cat "$user/test.log" "$user/ui.log"
fi
exit $status
