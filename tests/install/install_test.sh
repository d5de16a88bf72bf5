#!/usr/bin/env bash
# The programs installed away from the source and build trees:
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR
# installs BUILD_DIR into a temporary prefix; then, in a mount namespace in
# which both trees are hidden under empty folders, the installed
# qelt-lod-mesh writes a level, a report and a sheet of the pirate. A copy
# of bin/ without share/ must fail the sheet cleanly. Exits 77 (skipped)
# without chromium, or where the trees cannot be hidden (root and
# `unshare -m` are needed).
set -euo pipefail
cmake=$1
build=$(realpath "$2")
source=$(realpath "$3")

. "$(dirname "$0")/test_lib.sh"
need_chromium
[[ $(id -u) == 0 ]] || skip "hiding the source and build trees needs root"
unshare -m true 2>/dev/null || skip "unshare -m is not permitted here"

scratch=$(mktemp -d /tmp/qelt-install.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
case $scratch/ in "$build"/* | "$source"/*) fail "the scratch folder $scratch is inside a tree it hides" ;; esac

prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for program in qelt-lod-mesh qelt-character-lod qelt-character-lod-update; do
    [[ -x $prefix/bin/$program ]] || fail "bin/$program is not installed"
done
share=$prefix/share/qelt-lod-mesh
[[ -f $share/sheet.js && -d $share/node_modules/puppeteer-core ]] || fail "share/qelt-lod-mesh lacks the sheet renderer"
# The build's own packages stay behind.
[[ ! -e $share/node_modules/esbuild && ! -e $share/node_modules/three ]] || fail "build-time packages were installed"

work=$scratch/work
mkdir "$work"
cp "$source/examples/pirate.obj" "$work/"

# The deeper tree is hidden first: the other one may hold it.
hide=("$build" "$source")
[[ $build/ == "$source"/* ]] || hide=("$source" "$build")
env -u NODE_PATH unshare -m bash -c '
    for tree in "$1" "$2"; do
        mount -t tmpfs qelt-hidden "$tree" || { echo "cannot hide $tree" >&2; exit 1; }
    done
    [[ ! -e $3/CMakeCache.txt && ! -e $4/report/sheet.js ]] || { echo "the trees are still visible" >&2; exit 1; }
    cd "$5" && exec "$6/bin/qelt-lod-mesh" --lods 0.5 -o lods --report pirate.html --sheet pirate.png pirate.obj
' hide "${hide[@]}" "$build" "$source" "$work" "$prefix" >"$scratch/run.out" 2>&1 || {
    cat "$scratch/run.out"
    fail "the installed qelt-lod-mesh failed with the trees hidden"
}
for file in lods/pirate_lod1.obj pirate.html pirate.png; do
    [[ -s $work/$file ]] || fail "$file was not written"
done
check_sheet "$work/pirate.png"

# Without share/qelt-lod-mesh the sheet fails: exit 2, one line, nothing left.
lonely=$scratch/lonely
mkdir -p "$lonely/run"
cp -a "$prefix/bin" "$lonely/"
cp "$source/examples/pirate.obj" "$lonely/run/"
status=0
"$lonely/bin/qelt-lod-mesh" --lods 0.5 -o "$lonely/run/lods" --sheet "$lonely/run/s.png" "$lonely/run/pirate.obj" \
    >"$scratch/lonely.out" 2>"$scratch/lonely.err" || status=$?
((status == 2)) || fail "without share/ the sheet exits $status, not 2"
expected="qelt-lod-mesh: cannot render $lonely/run/s.png: cannot find the sheet renderer (share/qelt-lod-mesh/sheet.js in $lonely/bin/ or the folder above it)"
[[ $(cat "$scratch/lonely.err") == "$expected" ]] || fail "without share/: $(cat "$scratch/lonely.err")"
[[ ! -s $scratch/lonely.out ]] || fail "without share/ something was printed on stdout"
[[ $(ls -A "$lonely/run") == pirate.obj ]] || fail "without share/ files were left: $(ls -A "$lonely/run")"
echo "installed to $prefix; level, report and sheet written with the trees hidden"
