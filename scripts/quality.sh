#!/usr/bin/env bash
# LOD quality benchmark: levels of qelt-lod-mesh against Blender's Decimate
# and three other simplifiers (gltfpack, gltf-transform simplify, MeshLab's
# quadric edge collapse, also with its optimal placement off for deviation
# only) at the same triangle counts, on characters and props
# from Debian packages plus a few generated cases. The corpus has two parts:
# "tuning", on which defaults are chosen, and "held-out", characters from
# packages the tuning part does not use, measured to predict what users get.
# Installs what it needs (Blender, MeshLab, xvfb, the asset packages, the
# peers' pinned npm releases in quality/peers), builds, prepares the corpus in
# build/quality/corpus, measures, and writes build/quality/quality.md (tables
# per part), results.json and a contact sheet per asset in
# build/quality/renders/NAME/NAME_sheet.png (rows 50 %, 25 %, 10 %; columns
# source | ours | Blender | gltfpack | gltf-transform | MeshLab, front view,
# then the same from above).
#
#   scripts/quality.sh              both parts, default settings, every peer
#   scripts/quality.sh --quick      two assets of each part
#   scripts/quality.sh --part tuning|held-out
#   scripts/quality.sh --no-peers   Blender only
#   scripts/quality.sh --no-one-file  files of one level only (not also the one glTF file of every level)
#   scripts/quality.sh --jobs N     N assets at once (default: half the cores, at most 8)
#   scripts/quality.sh --sweep      also a grid of settings per asset (deviation only)
#   scripts/quality.sh --reposition also the simplifier keeping vs moving vertices (node, npm release)
#   scripts/quality.sh --seams      also the simplifier keeping vs collapsing across UV seams, at our counts
#   scripts/quality.sh --extra "n=0.25;k=1;u=0.25,r=0;e=0.05"   settings measured like the defaults
#       (n normal, u uv, s skin weight, r regularise, l lock border, k keep hard edges,
#        v keep vertices, c keep UV seams, e error limit)
#   scripts/quality.sh --assets frankie,pirate
#   scripts/quality.sh --out DIR    results elsewhere than build/quality (the corpus stays there)
#   scripts/quality.sh --prepare    install, build and prepare the corpus only
#
# Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/install_lib.sh

run_args=()
out=build/quality
prepare_only=0
while (($#)); do
    case $1 in
        --quick) run_args+=(--assets frankie,pirate,ninja,oa_gargoyle) ;;
        --part) run_args+=(--part "$2"); shift ;;
        --no-peers) run_args+=(--no-peers) ;;
        --out) out=$2; shift ;;
        --prepare) prepare_only=1 ;;
        --sweep) run_args+=(--sweep) ;;
        --no-one-file) run_args+=(--no-one-file) ;;
        --jobs) run_args+=(--jobs "$2"); shift ;;
        --reposition) run_args+=(--reposition) ;;
        --seams) run_args+=(--seams) ;;
        --extra) run_args+=(--extra "$2"); shift ;;
        --assets) run_args+=(--assets "$2"); shift ;;
        *) echo "usage: scripts/quality.sh [--quick] [--part tuning|held-out] [--no-peers] [--no-one-file] [--jobs N] [--sweep] [--reposition] [--seams] [--extra SETTINGS] [--assets a,b] [--out DIR] [--prepare]" >&2; exit 2 ;;
    esac
    shift
done

scripts/setup.sh
# Blender (with numpy for its glTF add-on) measures and renders; assimp
# converts formats Blender cannot read; MeshLab (under a virtual X server, it
# needs GL) is a peer; the rest are the corpus: the tuning part's packages,
# then the held-out part's.
packages=(blender python3-numpy assimp-utils meshlab xvfb xauth
    assimp-testmodels cube2-data glmark2-data
    libirrlicht-doc openarena-data minetest-data)
install_debian_packages quality "${packages[@]}"

# The peers' npm releases (gltfpack, @gltf-transform/cli), as the lockfile pins them.
install_npm_lock quality/peers

cmake --preset release >/dev/null
cmake --build --preset release --target qelt-lod-mesh qelt-character-lod qelt-character-lod-update >/dev/null

py=/usr/bin/python3  # Debian's, with python3-numpy
corpus=build/quality/corpus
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

# The held-out part: characters from packages the tuning part does not use.
irr=/usr/share/doc/libirrlicht-dev/media
if ! made ninja.glb; then  # B3D, skinned and animated (Irrlicht's media)
    zcat $irr/ninja.b3d.gz >$tmp/ninja.b3d
    assimp export $tmp/ninja.b3d $tmp/ninja_anim.glb -fglb2 >/dev/null
    $py quality/no_animation.py $tmp/ninja_anim.glb $tmp/ninja.glb
    blend $tmp/ninja.glb $corpus/ninja.glb --image $irr/nskinbl.jpg
fi
mt=/usr/share/games/minetest/games/minetest_game/mods/player_api/models
if ! made blocky.glb; then  # B3D, skinned and animated, 84 triangles
    assimp export $mt/character.b3d $tmp/blocky_anim.glb -fglb2 >/dev/null
    $py quality/no_animation.py $tmp/blocky_anim.glb $tmp/blocky.glb
    blend $tmp/blocky.glb $corpus/blocky.glb --image $mt/character.png
fi
# OpenArena's players: MD3 (vertex animation) in three parts joined at their
# tags, which assimp does when given the lower part (keeping the scale some
# players' tag axes have, which the game drops: --unit-tags).
players=(gargoyle skelebot penguin merman kyonshi liz major sergei)
for p in "${players[@]}"; do
    made oa_$p.glb && continue
    $py -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
z.extractall(sys.argv[2], [n for n in z.namelist() if n.startswith("models/players/" + sys.argv[3] + "/")])' \
        /usr/share/games/openarena/baseoa/pak2-players.pk3 $tmp/oa $p
    # Written beside its textures, which the glTF names by bare file name.
    assimp export $tmp/oa/models/players/$p/lower.md3 $tmp/oa/models/players/$p/oa_$p.glb -fglb2 >/dev/null
    blend $tmp/oa/models/players/$p/oa_$p.glb $corpus/oa_$p.glb --plain --unit-tags
done

# name, kind, file, skinned, part
{
    printf '%s\t%s\t%s\t%s\t%s\n' \
        frankie skinned "$root/$corpus/frankie.glb" yes tuning \
        snout skinned "$root/$corpus/snout.glb" yes tuning \
        mrfixit skinned "$root/$corpus/mrfixit.glb" yes tuning \
        bcn skinned "$root/$corpus/bcn.glb" yes tuning \
        frankie_parts skinned "$root/$corpus/frankie_parts.glb" yes tuning \
        pirate static "$root/$corpus/pirate.obj" no tuning \
        pirate_split static "$root/$corpus/pirate_split.glb" no tuning \
        sydney static "$root/$corpus/sydney.glb" no tuning \
        faerie static "$root/$corpus/faerie.glb" no tuning \
        wuson static "$root/$corpus/wuson.glb" no tuning \
        spider static "$root/$corpus/spider.glb" no tuning \
        horse static "$root/$corpus/horse.glb" no tuning \
        duck prop "$root/$corpus/duck.glb" no tuning \
        truck prop "$root/$corpus/truck.glb" no tuning \
        engine prop "$root/$corpus/engine.glb" no tuning \
        ninja skinned "$root/$corpus/ninja.glb" yes held-out \
        blocky skinned "$root/$corpus/blocky.glb" yes held-out
    for p in "${players[@]}"; do
        printf '%s\t%s\t%s\t%s\t%s\n' oa_$p static "$root/$corpus/oa_$p.glb" no held-out
    done
} >"$corpus/corpus.tsv"

((prepare_only)) && { echo "quality: corpus ready in $corpus"; exit 0; }
start=$(date +%s)
mkdir -p "$out"
jobs=$(( $(nproc) / 2 )); ((jobs < 1)) && jobs=1; ((jobs > 8)) && jobs=8
$py quality/run.py --corpus "$corpus" --out "$(realpath "$out")" --tool-dir "$root/build/release" --jobs "$jobs" "${run_args[@]}"
echo "quality: $(( $(date +%s) - start )) s; tables in $out/quality.md, contact sheets in $out/renders/*/"
