"""Loading meshes into Blender as one object each, for measuring and rendering.

Imported by the quality scripts that Blender runs (prepare.py, measure.py).
"""
import os

import bpy
import numpy

# Blender 3.4's glTF add-on still uses numpy.bool, which numpy 1.24 (Debian
# bookworm) no longer has.
if "bool" not in numpy.__dict__:
    numpy.bool = bool


def import_file(path, merge_vertices=False):
    """Imports PATH and returns the objects it added."""
    before = set(bpy.data.objects)
    ext = os.path.splitext(path)[1].lower()
    if ext in (".glb", ".gltf"):
        bpy.ops.import_scene.gltf(filepath=path, merge_vertices=merge_vertices)
    elif ext == ".obj":
        bpy.ops.wm.obj_import(filepath=path)
    elif ext == ".dae":
        bpy.ops.wm.collada_import(filepath=path)
    elif ext == ".fbx":
        bpy.ops.import_scene.fbx(filepath=path)
    elif ext == ".ply":
        return [import_ply(path)]
    else:
        raise SystemExit(f"cannot import {path}")
    return [o for o in bpy.data.objects if o not in before]


def import_ply(path):
    """A PLY with wedge texture coordinates and material numbers (ply.py), as
    one object whose material slots are named as the file names them."""
    import ply
    v, t, uv, mat, names = ply.read(path)
    me = bpy.data.meshes.new(os.path.basename(path))
    me.vertices.add(len(v))
    me.vertices.foreach_set("co", v.reshape(-1).astype(numpy.float32))
    me.loops.add(3 * len(t))
    me.loops.foreach_set("vertex_index", t.reshape(-1).astype(numpy.int32))
    me.polygons.add(len(t))
    me.polygons.foreach_set("loop_start", numpy.arange(0, 3 * len(t), 3, dtype=numpy.int32))
    me.polygons.foreach_set("loop_total", numpy.full(len(t), 3, dtype=numpy.int32))
    for name in names:
        m = bpy.data.materials.get(name) or bpy.data.materials.new(name)
        me.materials.append(m)
    if names:
        me.polygons.foreach_set("material_index", numpy.clip(mat, 0, len(names) - 1).astype(numpy.int32))
    if uv is not None:
        layer = me.uv_layers.new(name="UVMap")
        layer.data.foreach_set("uv", uv.reshape(-1).astype(numpy.float32))
    me.update(calc_edges=True)
    me.validate()
    obj = bpy.data.objects.new(me.name, me)
    bpy.context.scene.collection.objects.link(obj)
    return obj


def select_only(objects):
    bpy.ops.object.select_all(action="DESELECT")
    for o in objects:
        o.select_set(True)
    bpy.context.view_layer.objects.active = objects[0]


def collapse(objects, name):
    """Joins the mesh objects among OBJECTS into one object NAME in world
    space, at the armature's rest pose, with modifiers applied; deletes the rest."""
    for o in objects:
        if o.type == "ARMATURE":
            o.data.pose_position = "REST"
            o.animation_data_clear()
    for o in objects:
        o.animation_data_clear()
        if o.type == "MESH" and o.data.shape_keys:
            o.shape_key_clear()
    bpy.context.view_layer.update()
    names = [o.name for o in objects]
    meshes = [o for o in objects if o.type == "MESH"]
    select_only(meshes)
    bpy.ops.object.convert(target="MESH")  # applies the armature at rest
    meshes = [o for o in bpy.context.selected_objects if o.type == "MESH"]
    # Keep the world transform while unparenting, then bake it in.
    for o in meshes:
        mw = o.matrix_world.copy()
        o.parent = None
        o.matrix_world = mw
    select_only(meshes)
    if len(meshes) > 1:
        bpy.ops.object.join()
    obj = bpy.context.view_layer.objects.active
    bpy.ops.object.transform_apply(location=True, rotation=True, scale=True)
    for n in names:  # what join merged away is gone already
        o = bpy.data.objects.get(n)
        if o is not None and o != obj:
            bpy.data.objects.remove(o, do_unlink=True)
    obj.name = name
    obj.data.name = name
    for m in list(obj.modifiers):
        obj.modifiers.remove(m)
    return obj


def load(path, name, merge_vertices=False):
    return collapse(import_file(path, merge_vertices), name)


def triangles(obj, depsgraph=None):
    """World-space vertex array and triangle index array of OBJ (evaluated
    with its modifiers when DEPSGRAPH is given)."""
    if depsgraph is not None:
        ev = obj.evaluated_get(depsgraph)
        me = ev.to_mesh()
    else:
        me = obj.data
    me.calc_loop_triangles()
    v = numpy.empty(len(me.vertices) * 3, dtype=numpy.float64)
    me.vertices.foreach_get("co", v)
    v = v.reshape(-1, 3)
    t = numpy.empty(len(me.loop_triangles) * 3, dtype=numpy.int64)
    me.loop_triangles.foreach_get("vertices", t)
    t = t.reshape(-1, 3)
    m = numpy.array(obj.matrix_world)
    v = v @ m[:3, :3].T + m[:3, 3]
    if depsgraph is not None:
        obj.evaluated_get(depsgraph).to_mesh_clear()
    return v, t
