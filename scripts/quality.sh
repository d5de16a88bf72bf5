#!/usr/bin/env bash
# LOD quality benchmark: levels of qelt-lod-mesh against Blender's Decimate at
# the same triangle counts, on characters and props from Debian packages plus
# a few generated cases. Installs what it needs (Blender, the asset packages),
# builds, prepares the corpus in build/quality/corpus, measures, and writes
# build/quality/quality.md, results.json and a contact sheet per asset in
# build/quality/renders/NAME/NAME_sheet.png (rows 50 %, 25 %, 10 %; columns
# source | ours | Blender, front view then a view from above).
#
#   scripts/quality.sh              the whole corpus, default settings
#   scripts/quality.sh --quick      three assets
#   scripts/quality.sh --sweep      also a grid of settings per asset (deviation only)
#   scripts/quality.sh --reposition also the simplifier keeping vs moving vertices (node, npm release)
#   scripts/quality.sh --extra "n=0,u=0.25,s=0,r=1,l=0;..."   settings measured like the defaults
#   scripts/quality.sh --assets frankie,pirate
#
# Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

run_args=()
while (($#)); do
    case $1 in
        --quick) run_args+=(--assets frankie,pirate,truck) ;;
        --sweep) run_args+=(--sweep) ;;
        --reposition) run_args+=(--reposition) ;;
        --extra) run_args+=(--extra "$2"); shift ;;
        --assets) run_args+=(--assets "$2"); shift ;;
        *) echo "usage: scripts/quality.sh [--quick] [--sweep] [--reposition] [--extra SETTINGS] [--assets a,b]" >&2; exit 2 ;;
    esac
    shift
done

scripts/setup.sh
# Blender (with numpy for its glTF add-on) measures and renders; assimp
# converts formats Blender cannot read; the rest are the corpus.
packages=(blender python3-numpy assimp-utils assimp-testmodels cube2-data glmark2-data)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "quality: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake --preset release >/dev/null
cmake --build --preset release --target qelt-lod-mesh qelt-character-lod qelt-character-lod-update >/dev/null

py=/usr/bin/python3  # Debian's, with python3-numpy
out=build/quality
corpus=$out/corpus
mkdir -p "$corpus"
blend() { blender -b --factory-startup --python-exit-code 1 --python "$root/quality/prepare.py" -- "$@" >"$corpus/prepare.log" 2>&1 ||
    { echo "quality: preparing $2 failed, see $corpus/prepare.log" >&2; exit 1; }; }
cube=/usr/share/games/cube2/packages/models
am=/usr/share/assimp/models
tmp=$corpus/tmp
mkdir -p "$tmp"

# Each asset is made once; delete build/quality/corpus to make them again.
made() { [[ -s $corpus/$1 ]]; }
made frankie.glb || $py quality/iqm_to_glb.py $cube/frankie/Frankie.iqm $corpus/frankie.glb \
    Body=$cube/frankie/flyingsquirrel_skin_col.jpg Tail=$cube/frankie/frankie_tail2.png
made snout.glb || $py quality/iqm_to_glb.py $cube/snoutx10k/snoutx10k.iqm $corpus/snout.glb \
    Upper=$cube/snoutx10k/upper.jpg Lower=$cube/snoutx10k/lower.jpg
made mrfixit.glb || $py quality/iqm_to_glb.py $am/IQM/mrfixit.iqm $corpus/mrfixit.glb \
    Body=$am/IQM/Body.jpg Head=$am/IQM/Head.jpg
if ! made bcn.glb; then
    assimp export $am/X/BCN_Epileptic.X $tmp/bcn.glb -fglb2 >/dev/null
    blend $tmp/bcn.glb $corpus/bcn.glb
fi
made frankie_parts.glb || blend $corpus/frankie.glb $corpus/frankie_parts.glb --split-at 0.45
made pirate.obj || cp examples/pirate.obj $corpus/pirate.obj
if ! made pirate_split.glb; then
    blend examples/pirate.obj $tmp/pirate.glb
    $py quality/unweld_glb.py $tmp/pirate.glb $corpus/pirate_split.glb
fi
if ! made sydney.glb; then
    assimp export $am/MD2/sydney.md2 $tmp/sydney.glb -fglb2 >/dev/null
    blend $tmp/sydney.glb $corpus/sydney.glb --image $am/MD2/sydney.bmp
fi
if ! made faerie.glb; then
    assimp export $am/MD2/faerie.md2 $tmp/faerie.glb -fglb2 >/dev/null
    blend $tmp/faerie.glb $corpus/faerie.glb --image $am/MD2/faerie2.bmp
fi
made wuson.glb || blend $am/OBJ/WusonOBJ.obj $corpus/wuson.glb
made spider.glb || blend $am/OBJ/spider.obj $corpus/spider.glb --image $am/OBJ/SpiderTex.jpg
if ! made horse.glb; then
    assimp export /usr/share/glmark2/models/horse.3ds $tmp/horse.glb -fglb2 >/dev/null
    blend $tmp/horse.glb $corpus/horse.glb
fi
made duck.glb || blend $am/Collada/duck.dae $corpus/duck.glb --image $am/Collada/duckCM.tga
if ! made truck.glb; then  # glTF 1.0, which Blender does not read
    assimp export $am/glTF/CesiumMilkTruck/CesiumMilkTruck.gltf $tmp/truck.glb -fglb2 >/dev/null
    cp $am/glTF/CesiumMilkTruck/CesiumMilkTruck.png $tmp/
    blend $tmp/truck.glb $corpus/truck.glb
fi
made engine.glb || blend $am/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb $corpus/engine.glb

# name, kind, file, skinned
{
    printf '%s\t%s\t%s\t%s\n' \
        frankie skinned "$root/$corpus/frankie.glb" yes \
        snout skinned "$root/$corpus/snout.glb" yes \
        mrfixit skinned "$root/$corpus/mrfixit.glb" yes \
        bcn skinned "$root/$corpus/bcn.glb" yes \
        frankie_parts skinned "$root/$corpus/frankie_parts.glb" yes \
        pirate static "$root/$corpus/pirate.obj" no \
        pirate_split static "$root/$corpus/pirate_split.glb" no \
        sydney static "$root/$corpus/sydney.glb" no \
        faerie static "$root/$corpus/faerie.glb" no \
        wuson static "$root/$corpus/wuson.glb" no \
        spider static "$root/$corpus/spider.glb" no \
        horse static "$root/$corpus/horse.glb" no \
        duck prop "$root/$corpus/duck.glb" no \
        truck prop "$root/$corpus/truck.glb" no \
        engine prop "$root/$corpus/engine.glb" no
} >"$corpus/corpus.tsv"

start=$(date +%s)
$py quality/run.py --corpus "$corpus" --out "$root/$out" --tool-dir "$root/build/release" "${run_args[@]}"
echo "quality: $(( $(date +%s) - start )) s; tables in $out/quality.md, contact sheets in $out/renders/*/"
