"""Writes a corpus asset as one OBJ (rest pose, meshes joined, `usemtl` lines
naming its materials), for the comparisons of simplifier modes
(reposition.mjs, seams.mjs).

    blender -b --factory-startup --python-exit-code 1 --python to_obj.py -- IN OUT.obj
"""
import os
import sys

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blender_scene as bs  # noqa: E402

argv = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
obj = bs.load(argv[0], "asset")
bs.select_only([obj])
bpy.ops.wm.obj_export(filepath=argv[1], export_selected_objects=True, export_materials=True,
                      export_triangulated_mesh=True, export_normals=True, export_uv=True)
