# Writes the readers' test characters with Blender: a skinned, animated
# figure with a shape key, as binary FBX and Collada (and glTF, the
# reference for both).
#   blender -b --factory-startup --python make_fixtures.py -- OUT_DIR
import math
import os
import sys

import bpy

out = sys.argv[sys.argv.index("--") + 1]
os.makedirs(out, exist_ok=True)
bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.frame_start, scene.frame_end = 1, 24

# A standing column of rings, 2 units tall, bending at its middle.
bpy.ops.mesh.primitive_cylinder_add(vertices=12, radius=0.25, depth=2.0, location=(0, 0, 1))
body = bpy.context.object
body.name = "Body"
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.subdivide(number_cuts=7)
bpy.ops.object.mode_set(mode="OBJECT")
# An arm sticking out on +X, so that pictures show which way it faces.
bpy.ops.mesh.primitive_cube_add(size=0.3, location=(0.45, 0, 1.6))
arm = bpy.context.object
body.select_set(True)
bpy.context.view_layer.objects.active = body
bpy.ops.object.join()

bpy.ops.object.armature_add(location=(0, 0, 0))
rig = bpy.context.object
rig.name = "Rig"
bpy.ops.object.mode_set(mode="EDIT")
bones = rig.data.edit_bones
root = bones[0]
root.name = "Lower"
root.head, root.tail = (0, 0, 0), (0, 0, 1)
upper = bones.new("Upper")
upper.head, upper.tail, upper.parent = (0, 0, 1), (0, 0, 2), root
upper.use_connect = True
bpy.ops.object.mode_set(mode="OBJECT")

body.select_set(True)
rig.select_set(True)
bpy.context.view_layer.objects.active = rig
bpy.ops.object.parent_set(type="ARMATURE_AUTO")

# A shape key that swells the column.
body.shape_key_add(name="Basis")
swell = body.shape_key_add(name="Swell")
for v in swell.data:
    v.co.x *= 1.5
    v.co.y *= 1.5

# One action: the upper bone bends sideways and back.
bpy.context.view_layer.objects.active = rig
bpy.ops.object.mode_set(mode="POSE")
pose = rig.pose.bones["Upper"]
pose.rotation_mode = "XYZ"
for frame, angle in ((1, 0.0), (12, 60.0), (24, 0.0)):
    pose.rotation_euler = (math.radians(angle), 0.0, 0.0)
    pose.keyframe_insert("rotation_euler", frame=frame)
bpy.ops.object.mode_set(mode="OBJECT")
rig.animation_data.action.name = "Bend"

# A textured material, so that the texture's path travels too.
image = bpy.data.images.new("skin", 8, 8)
image.filepath_raw = os.path.join(out, "skin.png")
image.file_format = "PNG"
image.save()
material = bpy.data.materials.new("Skin")
material.use_nodes = True
tex = material.node_tree.nodes.new("ShaderNodeTexImage")
tex.image = image
bsdf = material.node_tree.nodes["Principled BSDF"]
material.node_tree.links.new(tex.outputs["Color"], bsdf.inputs["Base Color"])
body.data.materials.append(material)

bpy.ops.object.select_all(action="SELECT")
bpy.ops.export_scene.fbx(filepath=os.path.join(out, "figure.fbx"), object_types={"ARMATURE", "MESH"},
                         add_leaf_bones=False, path_mode="RELATIVE")
# assimp cannot resolve the morph controller Blender writes for shape keys
# ("Unable to resolve library reference"): the Collada figure has none.
bpy.ops.wm.collada_export(filepath=os.path.join(out, "figure.dae"), include_shapekeys=False)
import numpy as np
np.bool = bool
bpy.ops.export_scene.gltf(filepath=os.path.join(out, "figure.glb"), export_format="GLB")

# For the FBX chain's test (tests/mesh/fbx_chain_test.cpp): a second action,
# "Twist" (the lower bone turns about its length), and each action an FBX
# take of its own.
rig.animation_data.action = None
pose_lower = rig.pose.bones["Lower"]
pose_lower.rotation_mode = "XYZ"
twist = bpy.data.actions.new("Twist")
rig.animation_data.action = twist
for frame, angle in ((1, 0.0), (12, 45.0), (24, 0.0)):
    pose_lower.rotation_euler = (0.0, math.radians(angle), 0.0)
    pose_lower.keyframe_insert("rotation_euler", frame=frame)
rig.animation_data.action = None
for name in ("Bend", "Twist"):
    track = rig.animation_data.nla_tracks.new()
    track.name = name
    track.strips.new(name, 1, bpy.data.actions[name])
for bone in rig.pose.bones:
    bone.rotation_euler = (0.0, 0.0, 0.0)
scene.frame_set(1)
bpy.ops.export_scene.fbx(filepath=os.path.join(out, "figure_takes.fbx"), object_types={"ARMATURE", "MESH"},
                         add_leaf_bones=False, path_mode="RELATIVE", bake_anim_use_nla_strips=True,
                         bake_anim_use_all_actions=False)

# For the shape curves' test (tests/scene_read/scene_input_test.cpp): the
# swell keyed from 0 at the first frame to 1 at the last, beside the bend,
# both in the one take of the scene. assimp reads no shape key animation
# from FBX; scene_read/fbx_shape_curves.h does.
for track in list(rig.animation_data.nla_tracks):
    rig.animation_data.nla_tracks.remove(track)
rig.animation_data.action = bpy.data.actions["Bend"]
swell.value = 0.0
swell.keyframe_insert("value", frame=1)
swell.value = 1.0
swell.keyframe_insert("value", frame=24)
for curve in body.data.shape_keys.animation_data.action.fcurves:
    for point in curve.keyframe_points:
        point.interpolation = "LINEAR"
swell.value = 0.0
scene.frame_set(1)
bpy.ops.export_scene.fbx(filepath=os.path.join(out, "figure_shapes.fbx"), object_types={"ARMATURE", "MESH"},
                         add_leaf_bones=False, path_mode="RELATIVE", bake_anim_use_nla_strips=False,
                         bake_anim_use_all_actions=False)
