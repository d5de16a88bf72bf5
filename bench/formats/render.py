# Imports a character (glb, fbx, dae; or opens a .blend) into Blender and renders it posed,
# in flat grey (Workbench, one colour: shape and pose only, not materials),
# from the front with an orthographic camera, at given seconds from the
# start of the animation the import left playing, from the front and from
# the side; prints the world bounds
# of the evaluated meshes at each time. The camera is framed on the bounds
# unless one is given, so a second file can be shot exactly as the first.
#   blender -b --factory-startup --python render.py -- FILE PREFIX
#       (--fractions F,F,F | --seconds S,S,S) [--camera X,Y,Z,SIZE] [--lod0]
# writes PREFIX_0_front.png, PREFIX_0_side.png.. and prints "RESULT {json}".
import json
import os
import re
import sys

import bpy
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blender_import import open_character  # noqa: E402

args = sys.argv[sys.argv.index("--") + 1:]
path, prefix = args[0], args[1]
pairs = [a for a in args[2:] if a != "--lod0"]
opts = dict(zip(pairs[0::2], pairs[1::2]))
open_character(path)
scene = bpy.context.scene
if "--lod0" in args:  # the finest level only: Blender reads no MSFT_lod
    for obj in list(scene.objects):
        if re.search(r"_LOD[1-9]\d*$", obj.name):
            bpy.data.objects.remove(obj)

fps = scene.render.fps / scene.render.fps_base
actions = [o.animation_data.action for o in scene.objects if o.animation_data and o.animation_data.action]
actions += [k.animation_data.action for k in bpy.data.shape_keys if k.animation_data and k.animation_data.action]
start = min((a.frame_range[0] for a in actions), default=1.0)
end = max((a.frame_range[1] for a in actions), default=start)
duration = (end - start) / fps
if "--seconds" in opts:
    seconds = [float(s) for s in opts["--seconds"].split(",")]
else:
    seconds = [float(f) * duration for f in opts["--fractions"].split(",")]


def bounds():
    deps = bpy.context.evaluated_depsgraph_get()
    lo, hi, tris = [1e30] * 3, [-1e30] * 3, 0
    for obj in scene.objects:
        if obj.type != "MESH":
            continue
        ev = obj.evaluated_get(deps)
        mesh = ev.to_mesh()
        if len(mesh.vertices):
            co = np.empty(len(mesh.vertices) * 3, dtype=np.float32)
            mesh.vertices.foreach_get("co", co)
            co = co.reshape(-1, 3) @ np.array(ev.matrix_world.to_3x3()).T + np.array(ev.matrix_world.translation)
            lo = [min(lo[i], float(co[:, i].min())) for i in range(3)]
            hi = [max(hi[i], float(co[:, i].max())) for i in range(3)]
        mesh.calc_loop_triangles()
        tris += len(mesh.loop_triangles)
        ev.to_mesh_clear()
    return lo, hi, tris


frames = []
for s in seconds:
    scene.frame_set(int(round(start + s * fps)))
    lo, hi, tris = bounds()
    frames.append({"t": s, "min": lo, "max": hi, "triangles": tris})
if "--camera" in opts:
    cx, cy, cz, size = (float(v) for v in opts["--camera"].split(","))
else:
    lo = [min(f["min"][i] for f in frames) for i in range(3)]
    hi = [max(f["max"][i] for f in frames) for i in range(3)]
    cx, cy, cz = ((lo[i] + hi[i]) / 2 for i in range(3))
    size = 1.1 * max(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-6)

cam = bpy.data.objects.new("bench_camera", bpy.data.cameras.new("bench_camera"))
scene.collection.objects.link(cam)
cam.data.type = "ORTHO"
cam.data.ortho_scale = size
cam.data.clip_start, cam.data.clip_end = 0.001 * size, 1000 * size
scene.camera = cam
views = {"front": ((cx, cy - 100 * size, cz), (1.5707963, 0.0, 0.0)),  # looking along +y, z up
         "side": ((cx + 100 * size, cy, cz), (1.5707963, 0.0, 1.5707963))}  # looking along -x
scene.render.engine = "BLENDER_WORKBENCH"
scene.display.shading.light = "STUDIO"
scene.display.shading.color_type = "SINGLE"
scene.display.shading.single_color = (0.8, 0.8, 0.8)
scene.render.film_transparent = True
scene.render.resolution_x = scene.render.resolution_y = 256
scene.render.resolution_percentage = 100
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_mode = "RGBA"
for i, s in enumerate(seconds):
    scene.frame_set(int(round(start + s * fps)))
    for view, (location, rotation) in views.items():
        cam.location, cam.rotation_euler = location, rotation
        scene.render.filepath = f"{prefix}_{i}_{view}.png"
        bpy.ops.render.render(write_still=True)

print("RESULT " + json.dumps({
    "file": path, "duration": duration, "seconds": seconds, "camera": [cx, cy, cz, size], "frames": frames,
    "actions": len(bpy.data.actions), "bones": sum(len(o.data.bones) for o in scene.objects if o.type == "ARMATURE"),
    "shape_keys": sum(len(k.key_blocks) - 1 for k in bpy.data.shape_keys)}))
