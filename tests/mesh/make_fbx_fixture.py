# Makes the FBX chain test's character with Blender: "Body", a 1 x 2 strip
# of 8 x 16 quads (256 triangles), skinned to armature "Rig" (bones Root and
# Bend; Control moves nothing but drives the shape key), with shape key
# "Bulge" and a textured material whose 4 x 4 image is held in the file;
# two animations, "Wave" (Bend turns) and "Swell" (Control moves, so Bulge
# grows), each keying both bones, so neither takes a pose from the other.
# Written as FBX, or as .glb when the name says so.
#
#   blender -b --factory-startup --python-exit-code 1 --python make_fbx_fixture.py -- OUT.fbx|OUT.glb
import math
import sys

import bpy
import numpy

if "bool" not in vars(numpy):
    numpy.bool = bool


def make_body():
    bpy.ops.mesh.primitive_grid_add(x_subdivisions=8, y_subdivisions=16, size=1.0)
    body = bpy.context.object
    body.name = body.data.name = "Body"
    # The grid lies in XY; stand it up in XZ, 1 wide and 2 high, from z = 0.
    for vertex in body.data.vertices:
        x, y, _ = vertex.co
        vertex.co = (x, 0.0, (y + 0.5) * 2.0)
    return body


def make_rig():
    armature = bpy.data.armatures.new("Rig")
    rig = bpy.data.objects.new("Rig", armature)
    bpy.context.scene.collection.objects.link(rig)
    bpy.context.view_layer.objects.active = rig
    bpy.ops.object.mode_set(mode="EDIT")
    for name, head, tail, parent in (("Root", (0, 0, 0), (0, 0, 1), None), ("Bend", (0, 0, 1), (0, 0, 2), "Root"),
                                     ("Control", (1, 0, 0), (1, 0, 0.5), "Root")):
        bone = armature.edit_bones.new(name)
        bone.head, bone.tail = head, tail
        if parent:
            bone.parent = armature.edit_bones[parent]
        bone.use_deform = name != "Control"
    bpy.ops.object.mode_set(mode="OBJECT")
    return rig


def skin(body, rig):
    root, bend = body.vertex_groups.new(name="Root"), body.vertex_groups.new(name="Bend")
    for vertex in body.data.vertices:
        share = min(max(vertex.co.z - 0.5, 0.0), 1.0)  # Bend's share grows from z = 0.5 to 1.5
        if share < 1.0:
            root.add([vertex.index], 1.0 - share, "REPLACE")
        if share > 0.0:
            bend.add([vertex.index], share, "REPLACE")
    body.parent = rig
    body.modifiers.new("Rig", "ARMATURE").object = rig


def add_shape_key(body, rig):
    body.shape_key_add(name="Basis")
    bulge = body.shape_key_add(name="Bulge")
    for point in bulge.data:
        point.co.y += 0.3 * math.sin(math.pi * point.co.z / 2.0)
    driver = bulge.driver_add("value").driver
    driver.type = "AVERAGE"
    variable = driver.variables.new()
    variable.type = "TRANSFORMS"
    variable.targets[0].id = rig
    variable.targets[0].bone_target = "Control"
    variable.targets[0].transform_type = "LOC_Y"
    variable.targets[0].transform_space = "LOCAL_SPACE"


def add_material(body):
    image = bpy.data.images.new("skin", 4, 4)
    image.pixels = [0.8, 0.5, 0.3, 1.0] * 16
    image.filepath_raw = "skin.png"
    image.file_format = "PNG"
    image.pack()
    material = bpy.data.materials.new("Skin")
    material.use_nodes = True
    texture = material.node_tree.nodes.new("ShaderNodeTexImage")
    texture.image = image
    bsdf = material.node_tree.nodes["Principled BSDF"]
    material.node_tree.links.new(texture.outputs["Color"], bsdf.inputs["Base Color"])
    body.data.materials.append(material)


def key_pose(rig, action, frame, bend_angle, control):
    rig.animation_data.action = action
    bend, lever = rig.pose.bones["Bend"], rig.pose.bones["Control"]
    bend.rotation_mode = "QUATERNION"
    bend.rotation_quaternion = (math.cos(bend_angle / 2), math.sin(bend_angle / 2), 0.0, 0.0)
    lever.location = (0.0, control, 0.0)
    bend.keyframe_insert("rotation_quaternion", frame=frame)
    lever.keyframe_insert("location", frame=frame)


def add_animations(rig):
    rig.animation_data_create()
    previous = None
    for name, poses in (("Wave", [(1, 0.0, 0.0), (13, 0.8, 0.0), (25, 0.0, 0.0)]),
                        ("Swell", [(1, 0.0, 0.0), (13, 0.0, 1.0)])):
        action = bpy.data.actions.new(name)
        for frame, angle, control in poses:
            key_pose(rig, action, frame, angle, control)
        track = rig.animation_data.nla_tracks.new(prev=previous)
        track.name = name
        track.strips.new(name, 1, action)
        previous = track
    rig.animation_data.action = None
    for bone in rig.pose.bones:
        bone.matrix_basis.identity()


def main(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    body = make_body()
    rig = make_rig()
    skin(body, rig)
    add_shape_key(body, rig)
    add_material(body)
    add_animations(rig)
    if path.endswith(".glb"):
        bpy.ops.export_scene.gltf(filepath=path, export_format="GLB", export_nla_strips=True)
    else:
        bpy.ops.export_scene.fbx(filepath=path, object_types={"ARMATURE", "MESH"}, add_leaf_bones=False,
                                 path_mode="COPY", embed_textures=True, bake_anim_use_nla_strips=True,
                                 bake_anim_use_all_actions=False)


if __name__ == "__main__":
    main(sys.argv[sys.argv.index("--") + 1])
