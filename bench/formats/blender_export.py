# Makes the corpus files no Debian package holds: opens a .blend (given to
# blender before --python) or imports a glTF character, keeps one animation
# (the armature's active action, which every format here can hold), and
# writes it as .fbx, .dae, .glb (Blender's exporters) or .smd, .x,
# .mesh.xml (this folder's writers). --copies N places N copies of the
# meshes side by side: the reading-time benchmark's larger files.
#   blender -b [FILE.blend] --python blender_export.py -- [--import IN.glb] [--copies N] OUT...
import os
import sys

import bpy
import numpy as np

np.bool = bool  # Blender 3.4's glTF importer still uses it
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig_sample import sample  # noqa: E402
from write_ogre import write_ogre  # noqa: E402
from write_smd import write_smd  # noqa: E402
from write_x import write_x  # noqa: E402

args = sys.argv[sys.argv.index("--") + 1:]
copies, source, outputs = 1, None, []
while args:
    a = args.pop(0)
    if a == "--copies":
        copies = int(args.pop(0))
    elif a == "--import":
        source = args.pop(0)
    else:
        outputs.append(a)

if source:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.ops.import_scene.gltf(filepath=source)

scene = bpy.context.scene
# One animation: the active action of each armature; NLA tracks the glTF
# import made for the others are dropped, so every exporter writes the same.
for obj in scene.objects:
    ad = obj.animation_data
    if ad:
        for track in list(ad.nla_tracks):
            ad.nla_tracks.remove(track)
        if ad.action is None and obj.type == "ARMATURE" and bpy.data.actions:
            ad.action = bpy.data.actions[0]
    if obj.type == "MESH" and obj.data.shape_keys and obj.data.shape_keys.animation_data:
        for track in list(obj.data.shape_keys.animation_data.nla_tracks):
            obj.data.shape_keys.animation_data.nla_tracks.remove(track)
actions = [o.animation_data.action for o in scene.objects if o.animation_data and o.animation_data.action]
actions += [o.data.shape_keys.animation_data.action for o in scene.objects if o.type == "MESH" and o.data.shape_keys
            and o.data.shape_keys.animation_data and o.data.shape_keys.animation_data.action]
if actions:
    scene.frame_start = int(min(a.frame_range[0] for a in actions))
    scene.frame_end = int(max(a.frame_range[1] for a in actions))

# Plain names: Collada ids made of names like "<MD5_Mesh>" break its links.
for o in scene.objects:
    o.name = "".join(c if c.isalnum() or c in "._-" else "_" for c in o.name)
    if o.type == "MESH":
        o.data.name = o.name + "_mesh"

characters = [o for o in scene.objects if o.type == "MESH" and len(o.data.polygons) and o.visible_get()]
if copies > 1:
    xs = [(o.matrix_world @ v.co).x for o in characters for v in o.data.vertices]
    step = 1.2 * (max(xs) - min(xs))
    for i in range(1, copies):
        for o in characters:
            dup = o.copy()
            dup.data = o.data.copy()
            dup.location.x += i * step
            scene.collection.objects.link(dup)

# Empties too: Collada's exporter reaches selected objects only through
# selected parents.
bpy.ops.object.select_all(action="DESELECT")
for o in scene.objects:
    if o.type in ("MESH", "ARMATURE", "EMPTY") and o.visible_get():
        o.select_set(True)

for out in outputs:
    low = out.lower()
    if low.endswith(".fbx"):
        bpy.ops.export_scene.fbx(filepath=out, use_selection=True, add_leaf_bones=False,
                                 bake_anim_use_all_actions=False, bake_anim_use_nla_strips=False)
    elif low.endswith(".dae"):
        bpy.ops.wm.collada_export(filepath=out, selected=True, include_armatures=True, include_shapekeys=True,
                                  include_animations=True, include_all_actions=False)
    elif low.endswith(".glb"):
        bpy.ops.export_scene.gltf(filepath=out, export_format="GLB", use_selection=True, export_animations=True,
                                  export_nla_strips=False)
    else:
        record = sample()
        writer = write_smd if low.endswith(".smd") else write_x if low.endswith(".x") else write_ogre
        writer(record, out)
    print("WROTE", out)
