# Reading the levels back from the front end's one-file output and
# rebuilding each in Blender from its source mesh: the level's vertices are
# the source's own (so shape keys, vertex groups and point attributes come
# along untouched), its faces are the level's triangles, and every corner
# and face value is the source's at the loop or face the corner stands for.
import base64
import json
import os
import re

import bmesh
import bpy
import numpy as np

from . import blender_compat as compat


class LevelError(Exception):
    pass


def read_gltf(path):
    with open(path, "rb") as f:
        document = json.load(f)
    buffers = []
    for buffer in document.get("buffers", []):
        uri = buffer.get("uri", "")
        if uri.startswith("data:"):
            buffers.append(base64.b64decode(uri.split(",", 1)[1]))
        else:
            with open(os.path.join(os.path.dirname(path), uri), "rb") as f:
                buffers.append(f.read())
    return document, buffers


def read_indices(document, buffers, accessor_index):
    accessor = document["accessors"][accessor_index]
    view = document["bufferViews"][accessor["bufferView"]]
    dtype = {5121: np.uint8, 5123: np.uint16, 5125: np.uint32}[accessor["componentType"]]
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    data = np.frombuffer(buffers[view["buffer"]], dtype=dtype, count=accessor["count"], offset=start)
    return data.astype(np.int64)


def level_loops(path, sources, level_count):
    """Per source, per level: the level's triangles as loops (T, 3) and the
    material of each triangle."""
    document, buffers = read_gltf(path)
    nodes = document["nodes"]
    by_name = {n.get("name"): i for i, n in enumerate(nodes)}
    result = []
    for source in sources:
        lod0 = by_name.get(source.node_name + "_LOD0")
        if lod0 is None:
            raise LevelError("the front end wrote no levels for %s" % source.obj.name)
        ids = nodes[lod0].get("extensions", {}).get("MSFT_lod", {}).get("ids", [])
        if len(ids) != level_count:
            raise LevelError("the front end wrote %d levels for %s, not %d" % (len(ids), source.obj.name, level_count))
        per_level = []
        for node_index in ids:
            mesh_index = nodes[node_index].get("mesh")
            primitives = document["meshes"][mesh_index]["primitives"] if mesh_index is not None else []
            triangles, materials = [], []
            for primitive in primitives:
                position = primitive["attributes"]["POSITION"]
                p = source.position_accessors.index(position)
                material, loops = source.primitives[p]
                local = read_indices(document, buffers, primitive["indices"]).reshape(-1, 3)
                triangles.append(loops[local])
                materials.append(np.full(len(local), material, dtype=np.int32))
            if triangles:
                per_level.append((np.concatenate(triangles), np.concatenate(materials)))
            else:
                per_level.append((np.zeros((0, 3), dtype=np.int64), np.zeros(0, dtype=np.int32)))
        result.append(per_level)
    return result


def loop_polygons(starts, totals):
    """The polygon of each loop (polygons own contiguous runs of loops)."""
    order = np.argsort(starts)
    return np.repeat(order, totals[order]).astype(np.int32)


class SourceData:
    """What every level of one source mesh is rebuilt from, read once: its
    arrays, and a bmesh of its vertices alone (with every per-vertex layer:
    shape keys, deform weights, point attributes)."""

    def __init__(self, mesh):
        self.mesh = mesh
        self.loop_vertex = read(mesh.loops, "vertex_index", 1, np.int32)
        self.co = read(mesh.vertices, "co", 3)
        starts = read(mesh.polygons, "loop_start", 1, np.int32)
        totals = read(mesh.polygons, "loop_total", 1, np.int32)
        self.polygon_of_loop = loop_polygons(starts, totals)
        self.smooth = read(mesh.polygons, "use_smooth", 1, bool)
        self.uvs = [(layer.name, read(layer.data, "uv", 2)) for layer in mesh.uv_layers]
        self.edge_ends = read(mesh.edges, "vertices", 2, np.int32)
        self.edge_flags = [(flag, read(mesh.edges, flag, 1, bool)) for flag in ("use_seam", "use_edge_sharp")]
        self.normals = compat.corner_normals(mesh) if compat.has_custom_normals(mesh) else None
        self.attributes = {}
        for attribute in mesh.attributes:
            if attribute.domain in ("CORNER", "FACE") and not attribute.name.startswith(".") \
                    and attribute.name not in compat.SKIPPED_ATTRIBUTES:
                values = compat.attribute_values(attribute)
                if values is not None:
                    self.attributes[attribute.name] = (attribute.domain,) + values
        self.vertices = bmesh.new()
        self.vertices.from_mesh(mesh)
        bmesh.ops.delete(self.vertices, geom=list(self.vertices.edges), context="EDGES_FACES")

    def free(self):
        self.vertices.free()


def read(collection, key, width, dtype=np.float32):
    out = np.empty(len(collection) * width, dtype=dtype)
    collection.foreach_get(key, out)
    return out.reshape(-1, width) if width > 1 else out


def keep_vertices(source, kept, name):
    """A copy of the source mesh with only the vertices KEPT (sorted), no
    edges and no faces; everything per vertex stays as it was."""
    mesh = source.mesh.copy()
    mesh.name = name
    bm = source.vertices.copy()
    drop = np.ones(len(bm.verts), dtype=bool)
    drop[kept] = False
    bmesh.ops.delete(bm, geom=[v for v, d in zip(bm.verts, drop.tolist()) if d], context="VERTS")
    bm.to_mesh(mesh)
    bm.free()
    # bmesh keeps the order of what remains; checked, since every per-vertex
    # value depends on it.
    if len(mesh.vertices) != len(kept) or not np.array_equal(read(mesh.vertices, "co", 3), source.co[kept]):
        bpy.data.meshes.remove(mesh)
        raise LevelError("the level's vertices came back out of order")
    return mesh


def copy_edge_flags(mesh, source, kept):
    """Seams and sharp edges of source edges the level still has."""
    if len(source.edge_ends) == 0 or len(mesh.edges) == 0:
        return
    new_index = np.full(len(source.co), -1, dtype=np.int64)
    new_index[kept] = np.arange(len(kept))
    mapped = np.sort(new_index[source.edge_ends], axis=1)
    level_ends = np.sort(read(mesh.edges, "vertices", 2, np.int32), axis=1)
    n = len(kept) + 1
    level_keys = level_ends[:, 0].astype(np.int64) * n + level_ends[:, 1]
    order = np.argsort(level_keys)
    valid = (mapped >= 0).all(axis=1)
    source_keys = mapped[:, 0] * n + mapped[:, 1]
    position = np.searchsorted(level_keys[order], source_keys).clip(0, len(order) - 1)
    found = valid & (level_keys[order][position] == source_keys)
    for flag, source_values in source.edge_flags:
        values = np.zeros(len(mesh.edges), dtype=bool)
        values[order[position[found]]] = source_values[found]
        mesh.edges.foreach_set(flag, values)


def build_level_mesh(source, triangles, materials, name):
    """The level mesh: TRIANGLES are loops of the source (T, 3) with
    MATERIALS per triangle. Returns the mesh and how many triangles were
    left out for naming one vertex twice."""
    corners = source.loop_vertex[triangles]
    proper = (corners[:, 0] != corners[:, 1]) & (corners[:, 1] != corners[:, 2]) & (corners[:, 0] != corners[:, 2])
    dropped = int((~proper).sum())
    triangles, materials, corners = triangles[proper], materials[proper], corners[proper]

    kept = np.unique(corners)
    mesh = keep_vertices(source, kept, name)
    compat.add_triangles(mesh, np.searchsorted(kept, corners).astype(np.int32).ravel())
    level_loop_source = triangles.ravel()
    face_source = source.polygon_of_loop[triangles[:, 0]]
    mesh.polygons.foreach_set("material_index", materials)
    mesh.polygons.foreach_set("use_smooth", source.smooth[face_source])
    for layer_name, uv in source.uvs:
        target = mesh.uv_layers.get(layer_name)
        if target is not None:
            target.data.foreach_set("uv", uv[level_loop_source].ravel())
    for attribute_name, (domain, key, values) in source.attributes.items():
        target = mesh.attributes.get(attribute_name)
        if target is not None and target.domain == domain:
            rows = level_loop_source if domain == "CORNER" else face_source
            target.data.foreach_set(key, values[rows].ravel())
    copy_edge_flags(mesh, source, kept)
    compat.copy_auto_smooth(mesh, source.mesh)
    if source.normals is not None:
        compat.set_custom_normals(mesh, source.mesh, source.normals[level_loop_source])
    mesh.update()
    return mesh, dropped


def copy_modifiers(obj, source):
    """The source's modifiers, property by property (the Armature modifier
    among them, so the level deforms as the source does)."""
    for modifier in source.modifiers:
        copy = obj.modifiers.new(modifier.name, modifier.type)
        for prop in modifier.bl_rna.properties:
            if prop.is_readonly or prop.identifier in ("name", "type"):
                continue
            try:
                setattr(copy, prop.identifier, getattr(modifier, prop.identifier))
            except (AttributeError, TypeError, ValueError, RuntimeError):
                pass


def level_collection(source, scene):
    name = source.name + "_LODs"
    collection = bpy.data.collections.get(name)
    if collection is None:
        collection = bpy.data.collections.new(name)
        parent = source.users_collection[0] if source.users_collection else scene.collection
        if parent.name not in bpy.data.collections and parent != scene.collection:
            parent = scene.collection
        parent.children.link(collection)
    return collection


def is_level_object(obj):
    """Whether OBJ is NAME_LODk in NAME_LODs: a level an earlier run made."""
    match = re.fullmatch(r"(.+)_LOD[0-9]+", obj.name)
    collection = bpy.data.collections.get(match.group(1) + "_LODs") if match else None
    return collection is not None and obj.name in collection.objects


def remove_earlier_levels(source):
    """The levels an earlier run left in NAME_LODs (NAME_LOD1, ...)."""
    collection = bpy.data.collections.get(source.name + "_LODs")
    if collection is None:
        return
    pattern = re.compile(re.escape(source.name) + r"_LOD[0-9]+")
    for obj in [o for o in collection.objects if pattern.fullmatch(o.name)]:
        bpy.data.objects.remove(obj, do_unlink=True)


def make_level_object(source, mesh, level, scene):
    """NAME_LODk in NAME_LODs."""
    collection = level_collection(source, scene)
    name = "%s_LOD%d" % (source.name, level)
    obj = bpy.data.objects.new(name, mesh)
    collection.objects.link(obj)
    # Since 3.0 the group names live on the mesh, so its copy has them.
    for group in source.vertex_groups:
        made = obj.vertex_groups.get(group.name) or obj.vertex_groups.new(name=group.name)
        made.lock_weight = group.lock_weight
    obj.vertex_groups.active_index = source.vertex_groups.active_index
    for k, slot in enumerate(source.material_slots):
        if k < len(obj.material_slots) and slot.link == "OBJECT":
            obj.material_slots[k].link = "OBJECT"
            obj.material_slots[k].material = slot.material
    obj.parent = source.parent
    obj.parent_type = source.parent_type
    if source.parent_type == "BONE":
        obj.parent_bone = source.parent_bone
    obj.matrix_parent_inverse = source.matrix_parent_inverse.copy()
    obj.matrix_basis = source.matrix_basis.copy()
    obj.active_shape_key_index = source.active_shape_key_index
    obj.show_only_shape_key = source.show_only_shape_key
    copy_modifiers(obj, source)
    return obj
