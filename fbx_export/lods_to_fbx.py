# Writes the FBX chain of an FBX input: the one-file glTF LOD chain that
# qelt-lod-mesh wrote (NAME_LOD0 nodes with MSFT_lod), imported into Blender
# and exported as binary FBX for Unity and Unreal.
#
#   blender -b --factory-startup --python-exit-code 1 --python lods_to_fbx.py -- LODS.glb OUT.fbx STAMP
#
# Each node with levels becomes an Empty named NAME where the node was
# (same parent, bone included, and transform; it takes over the node's own
# animation) whose FBX node attribute is a LodGroup, and under it, in
# order, the meshes NAME_LOD0, NAME_LOD1, ...: Unity builds a LOD Group
# from the names, Unreal's "Import Mesh LODs" reads child k of a LodGroup
# as level k. Skinned levels keep their Armature modifier: one armature,
# the source's, deforms every level. Each glTF animation becomes one FBX
# take of its name, with bones, objects and shape keys (fbx_takes.py).
# Textures are embedded. STAMP is kept in the first LodGroup's custom
# property "qelt-lod-mesh", where qelt-lod-mesh looks for it.
#
# A failure ends Blender with status 1 and, as the last line on stderr,
# "lods_to_fbx: MESSAGE".
import os
import sys
import traceback

import bpy
import numpy
from bpy_extras.io_utils import axis_conversion
from mathutils import Matrix

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fbx_materials  # noqa: E402
import fbx_takes  # noqa: E402
import glb_prepare  # noqa: E402

# Debian's Blender 3.4 glTF importer still uses numpy.bool, which numpy 1.24
# removed (looked up in the module's dict: asking numpy warns).
if "bool" not in vars(numpy):
    numpy.bool = bool

STAMP_PROPERTY = "qelt-lod-mesh"
MAX_NAME_BYTES = 63  # Blender's limit; a longer name is cut
# FBX's axes as the export below asks for them (Blender's defaults).
AXIS_FORWARD, AXIS_UP = "-Z", "Y"
FBX_AXES = axis_conversion(to_forward=AXIS_FORWARD, to_up=AXIS_UP).to_4x4()


class ChainError(Exception):
    pass


def fitted(base, suffix):
    """base + suffix within Blender's limit, base cut at a character."""
    while len((base + suffix).encode("utf-8")) > MAX_NAME_BYTES:
        base = base[:-1]
    return base + suffix


def base_name(name, taken, levels):
    """The group's name: the LOD0 node's without "_LOD0", made unique so that
    neither it nor a level's name is taken (by an object or a bone)."""
    base = name[:-len("_LOD0")] if name.endswith("_LOD0") else name
    base = base or "Mesh"
    candidate, number = base, 1
    while True:
        names = [fitted(candidate, "")] + [fitted(candidate, "_LOD%d" % k) for k in range(levels)]
        if not any(n in taken for n in names):
            taken.update(names)
            return names[0], names[1:]
        number += 1
        candidate = "%s_%d" % (base, number)


def move_animation(source, target):
    """Gives target source's action and NLA tracks (in order)."""
    data = source.animation_data
    if data is None:
        return
    moved = target.animation_data_create()
    moved.action = data.action
    previous = None
    for track in data.nla_tracks:
        copy = moved.nla_tracks.new(prev=previous)
        copy.name = track.name
        for strip in track.strips:
            copy.strips.new(strip.name, int(strip.frame_start), strip.action)
        copy.mute = track.mute
        previous = copy
    source.animation_data_clear()


def skinned(obj):
    """Whether the FBX exporter writes obj as skinned (see below)."""
    return any(m.type == "ARMATURE" and m.object and m.use_vertex_groups for m in obj.modifiers)


def make_group(name, lod0):
    """An Empty that FBX writes as a LodGroup, for lod0 and its levels."""
    group = bpy.data.objects.new(name, None)
    for collection in lod0.users_collection:
        collection.objects.link(group)
    group["fbx_type"] = "LodGroup"
    if skinned(lod0):
        # The exporter writes a skinned mesh's transform as its world
        # transform, in FBX axes, whatever its parent: right under the root,
        # where it puts meshes parented to their armature. So the group
        # stands at the root where FBX sees no transform (the inverse of the
        # axis change), and its levels keep theirs. Where a skinned node is
        # has no effect in glTF either: its animation is dropped.
        group.matrix_basis = FBX_AXES.inverted()
        lod0.animation_data_clear()
        return group
    group.parent = lod0.parent
    group.parent_type = lod0.parent_type
    group.parent_bone = lod0.parent_bone
    group.matrix_parent_inverse = lod0.matrix_parent_inverse.copy()
    group.rotation_mode = lod0.rotation_mode
    group.matrix_basis = lod0.matrix_basis.copy()
    move_animation(lod0, group)
    return group


def level_object(objects, node, names):
    """The mesh object of a level node (see glb_prepare.py)."""
    obj = objects.get(glb_prepare.node_token(node))
    if obj is None or obj.type != "MESH":
        obj = objects.get(glb_prepare.mesh_token(node))
    if obj is None or obj.type != "MESH":
        raise ChainError("node %r was not imported as a mesh object" % names[node])
    return obj


def tidy_left_nodes(groups, names, objects):
    """The Empties the importer left where it took a skinned mesh off a
    node: removed, or given back their names when other nodes hang below."""
    for node in (node for group in groups for node in group):
        obj = objects.get(glb_prepare.node_token(node))
        if obj is None or obj.type != "EMPTY":
            continue
        if obj.children:
            obj.name = names[node] or "Node"
        else:
            bpy.data.objects.remove(obj)


def arrange_levels(groups, names):
    """Puts each group's levels under a LodGroup Empty; returns the Empties."""
    objects = {obj.name: obj for obj in bpy.data.objects}
    found = [[level_object(objects, node, names) for node in group] for group in groups]
    tidy_left_nodes(groups, names, objects)
    lod_objects = {obj for levels in found for obj in levels}
    taken = {obj.name for obj in bpy.data.objects if obj not in lod_objects}
    taken.update(bone.name for arm in bpy.data.armatures for bone in arm.bones)
    empties = []
    for group, levels in zip(groups, found):
        group_name, level_names = base_name(names[group[0]], taken, len(levels))
        keep_place = skinned(levels[0])
        empty = make_group(group_name, levels[0])
        for obj, name in zip(levels, level_names):
            world = obj.matrix_world.copy()
            obj.parent = empty
            obj.parent_type = "OBJECT"
            obj.matrix_parent_inverse = Matrix.Identity(4)
            # A skinned level where it was; any other where the group is.
            obj.matrix_basis = empty.matrix_basis.inverted() @ world if keep_place else Matrix.Identity(4)
            obj.name = name
            obj.data.name = name
            # The hint is glTF's (MSFT_lod); Unity and Unreal set their own.
            if "MSFT_screencoverage" in obj.keys():
                del obj["MSFT_screencoverage"]
        empties.append(empty)
    return empties


def export(path):
    result = bpy.ops.export_scene.fbx(
        filepath=path,
        object_types={"ARMATURE", "MESH", "EMPTY"},
        use_custom_props=True,
        path_mode="COPY",
        embed_textures=True,
        add_leaf_bones=False,
        # Shape keys are kept only when modifiers are not applied; the
        # Armature modifier is the skin, written as FBX deformers either way.
        use_mesh_modifiers=False,
        mesh_smooth_type="OFF",
        # Units in the file's header, objects at scale 1 (meters).
        apply_scale_options="FBX_SCALE_ALL",
        axis_forward=AXIS_FORWARD,
        axis_up=AXIS_UP,
        bake_anim=True,
        bake_anim_use_nla_strips=True,
        bake_anim_use_all_actions=False,
        bake_anim_force_startend_keying=True,
    )
    if "FINISHED" not in result or not os.path.isfile(path):
        raise ChainError("Blender's FBX exporter wrote nothing")


def main(args):
    if len(args) != 3:
        raise ChainError("usage: lods_to_fbx.py -- LODS.glb OUT.fbx STAMP")
    source, target, stamp = args
    with open(source, "rb") as f:
        data, groups, names, rest = glb_prepare.prepare(f.read())
    prepared = os.path.join(os.path.dirname(os.path.abspath(target)), "prepared.glb")
    with open(prepared, "wb") as f:
        f.write(data)
    del data
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.gltf(filepath=prepared)
    os.remove(prepared)
    empties = arrange_levels(groups, names)
    empties[0][STAMP_PROPERTY] = stamp
    fbx_materials.prepare_materials()
    fbx_takes.prepare_takes(rest, empties[0])
    export(target)


if __name__ == "__main__":
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    try:
        main(argv)
    except (ChainError, glb_prepare.PrepareError, OSError) as error:
        sys.stderr.write("lods_to_fbx: %s\n" % error)
        sys.exit(1)
    except Exception as error:  # a fault of Blender's or of this script: its trace, then one line
        traceback.print_exc()
        sys.stderr.write("lods_to_fbx: %s: %s\n" % (type(error).__name__, error))
        sys.exit(1)
