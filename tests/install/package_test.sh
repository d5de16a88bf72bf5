#!/usr/bin/env bash
# The Debian package, as a user gets it:
#   package_test.sh PACKAGE_DIR VERSION BUILD_DIR SOURCE_DIR
# PACKAGE_DIR holds the one .deb cpack made of BUILD_DIR (the fixture test
# package_deb_build). Its control fields name the package, the version and
# every shared library its programs link; no file in it names either tree.
# Extracted with dpkg-deb -x into a temporary root, the programs run from an
# empty folder with an empty environment and PATH only the root's usr/bin
# and the system's folders: --version of both front ends, then a level, a
# report and a sheet of the pirate the package ships among its docs, with
# its material file and no note. Exits 77 (skipped) without chromium.
set -euo pipefail
packages=$1
version=$2
build=$(realpath "$3")
source=$(realpath "$4")

. "$(dirname "$0")/test_lib.sh"
need_chromium

debs=("$packages"/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "not one .deb in $packages: ${debs[*]}"
deb=${debs[0]}
[[ $(basename "$deb") == "qelt-lod-mesh_${version}_amd64.deb" ]] || fail "the package is named $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == qelt-lod-mesh && $(field Version) == "$version" ]] ||
    fail "package $(field Package) version $(field Version)"
[[ $(field Recommends) == *nodejs* && $(field Recommends) == *chromium* ]] || fail "Recommends: $(field Recommends)"
[[ $(field Suggests) == *blender* ]] || fail "Suggests: $(field Suggests)"
# "libassimp5 (>= 5.2.5~ds0), libc6 (>= 2.34)" -> " libassimp5 libc6 "
depends=" $(field Depends | sed -E 's/ *\([^)]*\)//g; s/,/ /g') "

scratch=$(mktemp -d /tmp/qelt-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"
[[ $(ls -A "$root") == usr ]] || fail "the package holds more than usr/: $(ls -A "$root")"
bin=$root/usr/bin
for program in qelt-lod-mesh qelt-character-lod qelt-character-lod-update qelt-scene-read; do
    [[ -x $bin/$program ]] || fail "usr/bin/$program is missing"
    # Every library a program needs comes from a package in Depends.
    for library in $(readelf -d "$bin/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        path=$(ldconfig -p | awk -v l="$library" '$1 == l && /x86-64/ && !found { print $NF; found = 1 }')
        [[ -n $path ]] || fail "$program needs $library, which is not on this machine"
        owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null) ||
            fail "no Debian package holds $path ($library, needed by $program)"
        owner=${owner%%:*}
        [[ $depends == *" $owner "* ]] || fail "$program needs $library of $owner, not in Depends:$depends"
    done
done
share=$root/usr/share/qelt-lod-mesh
doc=$root/usr/share/doc/qelt-lod-mesh
for file in "$share/sheet.js" "$share/node_modules/puppeteer-core/package.json" "$doc/copyright" "$doc/README.md" \
            "$doc/docs/report.md" "$doc/licences/meshoptimizer" "$doc/examples/README.md"; do
    [[ -s $file ]] || fail "${file#"$root"/} is missing"
done
[[ -z $(find "$share" -name prebuilds -o -name esbuild -o -name three) ]] || fail "share/qelt-lod-mesh holds build-time or foreign files"
if grep -rlF -e "$build" -e "$source" "$root" >"$scratch/named"; then
    fail "files name the build or source tree: $(head -3 "$scratch/named")"
fi

# Nothing but the extracted root, the system and an empty folder.
work=$scratch/work
mkdir "$work" "$scratch/home"
run() { (cd "$work" && env -i PATH="$bin:/usr/bin:/bin" HOME="$scratch/home" "$@"); }
[[ $(run qelt-lod-mesh --version | head -1) == "qelt-lod-mesh $version" ]] || fail "qelt-lod-mesh --version: $(run qelt-lod-mesh --version)"
[[ $(run qelt-scene-read --version | head -1) == "qelt-scene-read $version" ]] || fail "qelt-scene-read --version: $(run qelt-scene-read --version)"
cp "$doc/examples/pirate.obj" "$doc/examples/pirate.mtl" "$work/"
run qelt-lod-mesh --lods 0.5 -o lods --report pirate.html --sheet pirate.png pirate.obj \
    >"$scratch/run.out" 2>"$scratch/run.err" || {
    cat "$scratch/run.out" "$scratch/run.err"
    fail "the extracted qelt-lod-mesh failed"
}
for file in lods/pirate_lod1.obj lods/pirate.mtl pirate.html pirate.png; do
    [[ -s $work/$file ]] || fail "$file was not written"
done
! grep -q "note:" "$scratch/run.out" "$scratch/run.err" || fail "the example ends with a note: $(grep -h note: "$scratch"/run.*)"
check_sheet "$work/pirate.png"
echo "$(basename "$deb"): Depends:$depends; extracted, level, report and sheet written from an empty folder"
