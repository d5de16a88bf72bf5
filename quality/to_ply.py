"""Writes a corpus asset as the PLY MeshLab simplifies: rest pose, meshes
joined, corners at equal positions welded (texture coordinates stay per
corner, as wedge coordinates), a material number per triangle.

    blender -b --factory-startup --python-exit-code 1 --python to_ply.py -- IN OUT.ply
"""
import os
import sys

import bmesh
import bpy
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blender_scene as bs  # noqa: E402
import ply  # noqa: E402

argv = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
obj = bs.load(argv[0], "asset")
bm = bmesh.new()
bm.from_mesh(obj.data)
bmesh.ops.triangulate(bm, faces=bm.faces[:])
bmesh.ops.remove_doubles(bm, verts=bm.verts[:], dist=0.0)
bm.to_mesh(obj.data)
bm.free()
me = obj.data
v = np.empty(len(me.vertices) * 3)
me.vertices.foreach_get("co", v)
m = np.array(obj.matrix_world)
v = v.reshape(-1, 3) @ m[:3, :3].T + m[:3, 3]
loops = np.empty(len(me.loops), dtype=np.int64)
me.loops.foreach_get("vertex_index", loops)
t = loops.reshape(-1, 3)  # every face is a triangle now, its loops in order
mat = np.empty(len(me.polygons), dtype=np.int64)
me.polygons.foreach_get("material_index", mat)
uv = None
if me.uv_layers.active is not None:
    uv = np.empty(len(me.loops) * 2)
    me.uv_layers.active.data.foreach_get("uv", uv)
    uv = uv.reshape(-1, 6)
names = [s.material.name if s.material is not None else "" for s in obj.material_slots]
ply.write(argv[1], v, t, uv, mat, names)
