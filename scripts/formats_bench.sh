#!/usr/bin/env bash
# Per-format fidelity benchmark: characters in FBX, Collada, B3D, X, SMD,
# MD5, OGRE, IQM, MD2 and MD3 read by qelt-lod-mesh (through
# qelt-scene-read), counted against an independent reader (assimp's own
# tool, Blender's import, or the file's headers), posed renders of FBX and
# Collada against Blender's import of the same file (beside a glTF
# character's own round trip), and reading time and memory on files 10x
# larger. Installs what it needs, downloads the corpus's Debian packages
# into build/formats-corpus/debs (once), extracts the files it uses, makes
# the files no package holds with Blender and bench/formats' writers, and
# writes build/formats/formats.md (tables), results.json and side-by-side
# renders in build/formats/renders/.
#
#   scripts/formats_bench.sh [--out DIR] [--prepare]
#
# Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/install_lib.sh

out=build/formats
prepare_only=0
while (($#)); do
    case $1 in
        --out) out=$2; shift ;;
        --prepare) prepare_only=1 ;;
        *) echo "usage: scripts/formats_bench.sh [--out DIR] [--prepare]" >&2; exit 2 ;;
    esac
    shift
done

scripts/setup.sh
# Blender imports, exports and renders; assimp's tool is the independent
# reader; OGRE's tools write binary .mesh files; PIL compares renders.
install_debian_packages formats blender python3-numpy python3-pil assimp-utils ogre-1.12-tools

cmake --preset release >/dev/null
cmake --build --preset release -j2 --target qelt-lod-mesh qelt-scene-read qelt-character-lod >/dev/null

py=/usr/bin/python3  # Debian's, with numpy and PIL
cache=$root/build/formats-corpus
debs=$cache/debs
files=$cache/files
mkdir -p "$debs" "$cache/x" "$files" "$cache/tmp"
tmp=$cache/tmp
bench=$root/bench/formats
read_scene=$root/build/release/qelt-scene-read

# fetch PACKAGE [PATTERN...]: the package's .deb (downloaded once) extracted
# into x/PACKAGE, whole or only the paths matching the patterns.
fetch() {
    local package=$1
    shift
    local dir=$cache/x/$package
    [[ -e $dir/.done ]] && return 0
    ls "$debs/${package}_"*.deb >/dev/null 2>&1 || (cd "$debs" && apt-get download -q "$package" >/dev/null 2>&1) ||
        { echo "formats: cannot download $package" >&2; exit 1; }
    mkdir -p "$dir"
    if (($#)); then
        dpkg-deb --fsys-tarfile "$debs/${package}_"*.deb | tar -x -C "$dir" --wildcards "$@"
    else
        dpkg-deb -x "$debs/${package}_"*.deb "$dir"
    fi
    touch "$dir/.done"
}
fetch minetest-data
fetch minetest-mod-maidroid
fetch minetest-mod-homedecor
fetch blobandconquer-data
fetch nexuiz-data
re=usr/share/games/redeclipse/data
fetch redeclipse-data "./$re/actors/*" "./$re/acerspyro/bell/*" "./$re/dziq/door01/*" "./$re/vegetation/tree00/*"

mt=$cache/x/minetest-data/usr/share/games/minetest/games/minetest_game/mods/player_api/models
maid=$cache/x/minetest-mod-maidroid/usr/share/games/minetest/mods/maidroid/maidroid/models
fan=$cache/x/minetest-mod-homedecor/usr/share/games/minetest/mods/homedecor/homedecor_climate_control/models
blob=$cache/x/blobandconquer-data/usr/share/games/blobAndConquer
red=$cache/x/redeclipse-data/$re

# place NAME FILE...: copies files into the entry's own folder (what is
# "beside" an input is exactly what the entry holds).
place() {
    local name=$1
    shift
    mkdir -p "$files/$name"
    cp -p "$@" "$files/$name/"
}
blend() {
    blender -b "$@" >"$tmp/blender.log" 2>&1 && grep -q WROTE "$tmp/blender.log" ||
        { echo "formats: Blender failed, see $tmp/blender.log" >&2; exit 1; }
}
# Each file is made once: delete build/formats-corpus/files, tmp and grown
# to make them again (after a reader changes, say: some are made from its
# output).
made() { [[ -s $files/$1 ]]; }

# Files as Debian packages hold them.
made b3d_character/character.b3d || place b3d_character "$mt/character.b3d" "$mt/character.png"
made b3d_maidroid/maidroid.b3d || place b3d_maidroid "$maid/maidroid.b3d" "$maid/maidroid_mk1.png"
made b3d_desk_fan/homedecor_desk_fan.b3d || place b3d_desk_fan "$fan/homedecor_desk_fan.b3d"
made md2_spider_blob/spiderBlob.md2 || place md2_spider_blob "$blob/gfx/md2/spiderBlob.md2" "$blob/textures/game/spiderBlob.png"
made md5_drone/mesh.md5mesh || place md5_drone "$red/actors/drone/"*.md5mesh "$red/actors/drone/"*.md5anim "$red/actors/drone/skin.jpg"
made md5_turret/turret.md5mesh || place md5_turret "$red/actors/turret/turret.md5mesh" "$red/actors/turret/skin1.png"
made md5_hud_hands/hud_hands.md5mesh || place md5_hud_hands "$red/actors/player/hud_hands.md5mesh" "$red/actors/player/"hud_*.md5anim
# Red Eclipse keeps its players' animations one folder up; here they lie beside the mesh.
made iqm_re_male/RE_Player_male.iqm || place iqm_re_male "$red/actors/player/male/RE_Player_male.iqm" "$red/actors/player/"*.iqm
made iqm_re_female/RE_Player_female.iqm || place iqm_re_female "$red/actors/player/female/RE_Player_female.iqm" "$red/actors/player/"*.iqm
made iqm_hud_body/hud-body.iqm || place iqm_hud_body "$red/actors/player/male/body/hud-body.iqm"
made iqm_bell/bell.iqm || place iqm_bell "$red/acerspyro/bell/bell.iqm"
made iqm_door01/door01.iqm || place iqm_door01 "$red/dziq/door01/"*.iqm
made md3_tree/tris.md3 || place md3_tree "$red/vegetation/tree00/tris.md3"
for m in turrets/walker_body ctf/flags ctf/flag_red; do
    n=md3_$(basename $m)
    made $n/$(basename $m).md3 && continue
    mkdir -p "$files/$n"
    $py -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
open(sys.argv[3], "wb").write(z.read("models/" + sys.argv[2] + ".md3"))' \
        "$cache/x/nexuiz-data/usr/share/games/nexuiz/data/data.pk3" "$m" "$files/$n/$(basename $m).md3"
done

# Files made here: FBX, Collada, X, SMD and OGRE characters (and glTF ones,
# the round trip's yardstick) from the maidroid's Blender source and from
# the glTF qelt-scene-read makes of Red Eclipse's male player (IQM), its
# drone (MD5) and Blob and Conquer's spider blob (MD2, frames as shape keys).
formats_of() {  # NAME STEM: every format's folder for one character
    echo "$files/fbx_$1/$2.fbx" "$files/dae_$1/$2.dae" "$files/glb_$1/$2.glb"
    [[ $1 == spider_blob ]] || echo "$files/x_$1/$2.x" "$files/smd_$1/$2.smd" "$files/ogre_xml_$1/$2.mesh.xml"
}
make_character() {  # NAME STEM [SOURCE.glb | SOURCE.blend]
    local name=$1 stem=$2 source=$3 outs
    made fbx_$name/$stem.fbx && return 0
    outs=$(formats_of "$name" "$stem")
    for o in $outs; do mkdir -p "$(dirname "$o")"; done
    if [[ $source == *.blend ]]; then
        blend "$source" --python "$bench/blender_export.py" -- $outs
    else
        blend --factory-startup --python "$bench/blender_export.py" -- --import "$source" $outs
    fi
}
make_character maidroid maidroid "$maid/maidroid.blend"
[[ -s $tmp/re_male.glb ]] || "$read_scene" "$files/iqm_re_male/RE_Player_male.iqm" >"$tmp/re_male.glb" 2>/dev/null
make_character re_male re_male "$tmp/re_male.glb"
[[ -s $tmp/drone.glb ]] || "$read_scene" "$files/md5_drone/mesh.md5mesh" >"$tmp/drone.glb" 2>/dev/null
make_character drone drone "$tmp/drone.glb"
[[ -s $tmp/spider_blob.glb ]] || "$read_scene" "$files/md2_spider_blob/spiderBlob.md2" >"$tmp/spider_blob.glb" 2>/dev/null
make_character spider_blob spider_blob "$tmp/spider_blob.glb"

# Binary OGRE: OGRE's own converter writes its current version (1.100),
# and a 1.8 copy made by its upgrader, the newest assimp 5.2 reads.
for c in maidroid re_male drone; do
    made ogre_bin_$c/$c.mesh && continue
    mkdir -p "$files/ogre_bin_$c" "$files/ogre_110_$c"
    cp "$files/ogre_xml_$c/$c.mesh.xml" "$files/ogre_xml_$c/$c.skeleton.xml" "$tmp/"
    (cd "$tmp" && OgreXMLConverter -q $c.skeleton.xml $c.skeleton >/dev/null && OgreXMLConverter -q $c.mesh.xml $c.mesh >/dev/null)
    cp "$tmp/$c.mesh" "$tmp/$c.skeleton" "$files/ogre_110_$c/"
    (cd "$tmp" && OgreMeshUpgrader -V 1.8 $c.mesh ${c}_18.mesh >/dev/null)
    cp "$tmp/${c}_18.mesh" "$files/ogre_bin_$c/$c.mesh"
    cp "$tmp/$c.skeleton" "$files/ogre_bin_$c/"
done

# Files ten times larger, for reading time and memory: the same character
# copied side by side (Blender and the writers), or the file's own meshes
# repeated (bench/formats/grow.py).
grown=$cache/grown
mkdir -p "$grown"
if [[ ! -s $grown/re_male_x10.fbx ]]; then
    mkdir -p "$grown/ogre"
    blend --factory-startup --python "$bench/blender_export.py" -- --import "$tmp/re_male.glb" --copies 10 \
        "$grown/re_male_x10.fbx" "$grown/re_male_x10.dae" "$grown/re_male_x10.x" "$grown/re_male_x10.smd" \
        "$grown/ogre/re_male_x10.mesh.xml"
fi
mkdir -p "$grown/md5" "$grown/md3"
if [[ ! -s $grown/md5/drone_x10.md5mesh ]]; then  # with the animations beside it, as the source has them
    cp "$files/md5_drone/"*.md5anim "$grown/md5/"
    $py "$bench/grow.py" "$files/md5_drone/mesh.md5mesh" "$grown/md5/drone_x10.md5mesh" 10
fi
[[ -s $grown/md3/walker_body_x10.md3 ]] || $py "$bench/grow.py" "$files/md3_walker_body/walker_body.md3" "$grown/md3/walker_body_x10.md3" 10
if [[ ! -s $grown/iqm/RE_Player_male_x10.iqm ]]; then  # both without the animation files
    mkdir -p "$grown/iqm"
    cp "$files/iqm_re_male/RE_Player_male.iqm" "$grown/iqm/"
    $py "$bench/grow.py" "$grown/iqm/RE_Player_male.iqm" "$grown/iqm/RE_Player_male_x10.iqm" 10
fi

# name, format, file, origin[, the scene it was exported from: posed renders' truth]
{
    row() { printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "${5:--}"; }
    for c in maidroid re_male drone spider_blob; do
        case $c in
            maidroid) origin="minetest-mod-maidroid: maidroid.blend, exported by Blender" ;;
            re_male) origin="redeclipse-data: RE_Player_male.iqm, read by qelt-scene-read, exported by Blender" ;;
            drone) origin="redeclipse-data: drone mesh.md5mesh, read by qelt-scene-read, exported by Blender" ;;
            spider_blob) origin="blobandconquer-data: spiderBlob.md2, read by qelt-scene-read, exported by Blender" ;;
        esac
        # maidroid's scene is its author's .blend; the others' is the glTF
        # import Blender exported, which its glTF export stands for.
        scene=$files/glb_$c/$c.glb
        [[ $c == maidroid ]] && scene=$maid/maidroid.blend
        row fbx_$c fbx "$files/fbx_$c/$c.fbx" "$origin" "$scene"
        row dae_$c dae "$files/dae_$c/$c.dae" "$origin" "$scene"
        row glb_$c glb "$files/glb_$c/$c.glb" "$origin" "$scene"
    done
    row b3d_character b3d "$files/b3d_character/character.b3d" "minetest-data"
    row b3d_maidroid b3d "$files/b3d_maidroid/maidroid.b3d" "minetest-mod-maidroid"
    row b3d_desk_fan b3d "$files/b3d_desk_fan/homedecor_desk_fan.b3d" "minetest-mod-homedecor (animated prop)"
    for c in maidroid re_male drone; do
        row x_$c x "$files/x_$c/$c.x" "written by bench/formats/write_x.py from the $c above"
        row smd_$c smd "$files/smd_$c/$c.smd" "written by bench/formats/write_smd.py from the $c above"
        row ogre_xml_$c ogre "$files/ogre_xml_$c/$c.mesh.xml" "written by bench/formats/write_ogre.py from the $c above"
        row ogre_bin_$c ogre "$files/ogre_bin_$c/$c.mesh" "OgreXMLConverter, then OgreMeshUpgrader -V 1.8"
        row ogre_110_$c ogre "$files/ogre_110_$c/$c.mesh" "OgreXMLConverter (format 1.100, OGRE 1.12's own)"
    done
    row md5_drone md5 "$files/md5_drone/mesh.md5mesh" "redeclipse-data"
    row md5_turret md5 "$files/md5_turret/turret.md5mesh" "redeclipse-data"
    row md5_hud_hands md5 "$files/md5_hud_hands/hud_hands.md5mesh" "redeclipse-data"
    row iqm_re_male iqm "$files/iqm_re_male/RE_Player_male.iqm" "redeclipse-data (animations of actors/player beside)"
    row iqm_re_female iqm "$files/iqm_re_female/RE_Player_female.iqm" "redeclipse-data (animations of actors/player beside)"
    row iqm_hud_body iqm "$files/iqm_hud_body/hud-body.iqm" "redeclipse-data"
    row iqm_bell iqm "$files/iqm_bell/bell.iqm" "redeclipse-data"
    row iqm_door01 iqm "$files/iqm_door01/door01.iqm" "redeclipse-data"
    row md2_spider_blob md2 "$files/md2_spider_blob/spiderBlob.md2" "blobandconquer-data"
    row md3_walker_body md3 "$files/md3_walker_body/walker_body.md3" "nexuiz-data"
    row md3_flags md3 "$files/md3_flags/flags.md3" "nexuiz-data"
    row md3_flag_red md3 "$files/md3_flag_red/flag_red.md3" "nexuiz-data"
    row md3_tree md3 "$files/md3_tree/tris.md3" "redeclipse-data (static)"
} >"$cache/corpus.tsv"
# family, file, file ten times larger
{
    printf '%s\t%s\t%s\n' \
        FBX "$files/fbx_re_male/re_male.fbx" "$grown/re_male_x10.fbx" \
        Collada "$files/dae_re_male/re_male.dae" "$grown/re_male_x10.dae" \
        X "$files/x_re_male/re_male.x" "$grown/re_male_x10.x" \
        SMD "$files/smd_re_male/re_male.smd" "$grown/re_male_x10.smd" \
        OGRE "$files/ogre_xml_re_male/re_male.mesh.xml" "$grown/ogre/re_male_x10.mesh.xml" \
        MD5 "$files/md5_drone/mesh.md5mesh" "$grown/md5/drone_x10.md5mesh" \
        MD3 "$files/md3_walker_body/walker_body.md3" "$grown/md3/walker_body_x10.md3" \
        IQM "$grown/iqm/RE_Player_male.iqm" "$grown/iqm/RE_Player_male_x10.iqm"
} >"$cache/growth.tsv"

((prepare_only)) && { echo "formats: corpus ready in $files"; exit 0; }
start=$(date +%s)
mkdir -p "$out"
$py bench/formats/run.py --corpus "$cache" --out "$(realpath "$out")" --tools "$root/build/release"
echo "formats: $(( $(date +%s) - start )) s; tables in $out/formats.md, renders in $out/renders/"
