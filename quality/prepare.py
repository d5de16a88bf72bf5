"""Brings one corpus asset into the form the benchmark measures: a binary
glTF, rest pose, no animation, its images embedded.

    blender -b --factory-startup --python-exit-code 1 --python prepare.py -- IN OUT.glb [options]

Options:
  --image PATH     base colour image for every material that has none
  --plain          every material becomes a plain principled material with the
                   first image it had as base colour (materials the glTF
                   exporter cannot follow, such as specular-glossiness, lose
                   their images otherwise)
  --split-at Z     two meshes: the faces above height Z (a share of the
                   bounding box, 0-1) become a second mesh of the same skin
  --unit-tags      objects named tag_* (the attachment points of MD3 parts)
                   lose their scale: some players' tag axes are not unit
                   length, which the game ignores but the converter keeps,
                   blowing the upper body and head up 4-8 times
  --subdivide N    every mesh subdivided N times (Catmull-Clark, texture
                   coordinates and joint weights interpolated): a denser
                   character of the same shape and rig
"""
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blender_scene as bs  # noqa: E402


def plain_material(mat, image):
    nodes, links = mat.node_tree.nodes, mat.node_tree.links
    nodes.clear()
    out = nodes.new("ShaderNodeOutputMaterial")
    bsdf = nodes.new("ShaderNodeBsdfPrincipled")
    tex = nodes.new("ShaderNodeTexImage")
    tex.image = image
    links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])
    links.new(bsdf.outputs["BSDF"], out.inputs["Surface"])


def plain(objects):
    for o in objects:
        if o.type != "MESH":
            continue
        for mat in o.data.materials:
            if mat is None or not mat.use_nodes:
                continue
            images = [n.image for n in mat.node_tree.nodes
                      if n.type == "TEX_IMAGE" and n.image is not None and n.image.has_data]
            if images:
                images[0].pack()
                plain_material(mat, images[0])


def give_image(objects, path):
    """Materials without a loaded image get a plain principled material with
    PATH as base colour (what the formats converted by assimp lose)."""
    image = bpy.data.images.load(path)
    image.pack()
    for o in objects:
        if o.type != "MESH":
            continue
        for mat in o.data.materials:
            if mat is None:
                continue
            mat.use_nodes = True
            nodes = mat.node_tree.nodes
            if any(n.type == "TEX_IMAGE" and n.image is not None and n.image.has_data for n in nodes):
                continue
            plain_material(mat, image)


def split_at(objects, share):
    meshes = [o for o in objects if o.type == "MESH"]
    lo = min(min((o.matrix_world @ v.co).z for v in o.data.vertices) for o in meshes)
    hi = max(max((o.matrix_world @ v.co).z for v in o.data.vertices) for o in meshes)
    cut = lo + share * (hi - lo)
    bpy.context.tool_settings.mesh_select_mode = (False, False, True)
    for o in meshes:
        mw = o.matrix_world
        for v in o.data.vertices:
            v.select = False
        for e in o.data.edges:
            e.select = False
        for p in o.data.polygons:
            p.select = (mw @ p.center).z > cut
        bs.select_only([o])
        bpy.ops.object.mode_set(mode="EDIT")
        bpy.ops.mesh.separate(type="SELECTED")
        bpy.ops.object.mode_set(mode="OBJECT")


def subdivide(objects, levels):
    for o in objects:
        if o.type != "MESH":
            continue
        bs.select_only([o])
        mod = o.modifiers.new("subdivide", "SUBSURF")
        mod.levels = levels
        mod.uv_smooth = "PRESERVE_BOUNDARIES"
        bpy.ops.object.modifier_move_to_index(modifier=mod.name, index=0)
        bpy.ops.object.modifier_apply(modifier=mod.name)


def main():
    argv = sys.argv[sys.argv.index("--") + 1:]
    src, dst = argv[0], argv[1]
    opts = argv[2:]
    bpy.ops.wm.read_factory_settings(use_empty=True)
    objects = bs.import_file(src)
    for o in objects:
        o.animation_data_clear()
        if o.type == "ARMATURE":
            o.data.pose_position = "REST"
        if o.type == "MESH" and o.data.shape_keys:
            bs.select_only([o])
            o.shape_key_clear()
    if "--unit-tags" in opts:
        for o in objects:
            if o.name.startswith("tag_"):
                o.scale = (1.0, 1.0, 1.0)
    if "--plain" in opts:
        plain(objects)
    if "--image" in opts:
        give_image(objects, opts[opts.index("--image") + 1])
    if "--split-at" in opts:
        split_at(objects, float(opts[opts.index("--split-at") + 1]))
    if "--subdivide" in opts:
        subdivide(objects, int(opts[opts.index("--subdivide") + 1]))
    for action in list(bpy.data.actions):
        bpy.data.actions.remove(action)
    tmp = dst + ".part.glb"
    bpy.ops.export_scene.gltf(filepath=tmp, export_format="GLB", export_animations=False,
                              export_skins=True, export_morph=False, export_apply=False,
                              export_yup=True, export_materials="EXPORT", export_image_format="AUTO")
    os.replace(tmp, dst)


if __name__ == "__main__":
    main()
