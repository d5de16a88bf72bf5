# Imports a character into Blender and prints, per frame asked, the world
# bounds and vertex count of every mesh as evaluated (skin, shape keys and
# animation applied): how the benchmark compares a reader's output with
# Blender's own import of the same file.
#   blender -b --factory-startup --python posed_bounds.py -- FILE FRAME...
import json
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blender_import import open_character  # noqa: E402

args = sys.argv[sys.argv.index("--") + 1:]
path, frames = args[0], [float(f) for f in args[1:]]
open_character(path)
scene = bpy.context.scene
# The frames asked are seconds from the start of the animation the import
# left playing: importers differ in where it starts (Blender's FBX import
# keeps the file's first frame, a glTF one starts at 0).
fps = scene.render.fps / scene.render.fps_base
start = min((o.animation_data.action.frame_range[0] for o in scene.objects
             if o.animation_data and o.animation_data.action), default=1.0)
result = {"file": path, "frames": []}
for seconds in frames:
    scene.frame_set(int(round(start + seconds * fps)))
    deps = bpy.context.evaluated_depsgraph_get()
    lo, hi, count, tris = [1e30] * 3, [-1e30] * 3, 0, 0
    for obj in scene.objects:
        if obj.type != "MESH":
            continue
        ev = obj.evaluated_get(deps)
        mesh = ev.to_mesh()
        m = ev.matrix_world
        for v in mesh.vertices:
            w = m @ v.co
            for i in range(3):
                lo[i], hi[i] = min(lo[i], w[i]), max(hi[i], w[i])
        count += len(mesh.vertices)
        mesh.calc_loop_triangles()
        tris += len(mesh.loop_triangles)
        ev.to_mesh_clear()
    result["frames"].append({"t": seconds, "min": lo, "max": hi, "vertices": count, "triangles": tris})
result["actions"] = [a.name for a in bpy.data.actions]
result["bones"] = sum(len(o.data.bones) for o in scene.objects if o.type == "ARMATURE")
result["shape_keys"] = sum(len(k.key_blocks) - 1 for k in bpy.data.shape_keys)
print("RESULT " + json.dumps(result))
