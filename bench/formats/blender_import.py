# Opens a character in an empty Blender scene by its file's ending, for the
# formats benchmark's Blender scripts: glTF, FBX and Collada through
# Blender's own importers, a .blend as the author saved it.
import bpy
import numpy as np

np.bool = bool  # Blender 3.4's glTF importer still uses it


def open_character(path):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    ext = path.lower().rsplit(".", 1)[-1]
    if ext in ("glb", "gltf"):
        bpy.ops.import_scene.gltf(filepath=path)
    elif ext == "fbx":
        bpy.ops.import_scene.fbx(filepath=path)
    elif ext == "dae":
        bpy.ops.wm.collada_import(filepath=path)
    elif ext == "blend":  # the author's own scene: the truth its exports are held to
        bpy.ops.wm.open_mainfile(filepath=path)
