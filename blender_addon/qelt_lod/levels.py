# Reading the levels back from the front end's one-file output and
# rebuilding each in Blender from its source mesh: the level's vertices are
# copies of the source vertices the front end's ids name (so vertex groups
# and point attributes come along untouched), placed where the front end
# moved them, every shape key moved by the same offset; its faces are the
# level's triangles, with the moved UVs (and normals, where the source has
# custom ones), and every other corner and face value is the source's at the
# loop or face the corner stands for.
import base64
import json
import os
import re

import bmesh
import bpy
import numpy as np

from . import blender_compat as compat
from . import handover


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


COMPONENTS = {5120: (np.int8, 127.0), 5121: (np.uint8, 255.0), 5122: (np.int16, 32767.0),
              5123: (np.uint16, 65535.0), 5125: (np.uint32, None), 5126: (np.float32, None)}
WIDTHS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}

# The attribute by which the front end (--source-vertex-ids) names each
# vertex of a level primitive with vertices of its own: its vertex in the
# source primitive.
SOURCE_VERTEX = "_SOURCE_VERTEX"


def read_accessor(document, buffers, accessor_index):
    """An accessor's elements as an (N, width) array of their own type,
    normalized integers as floats."""
    accessor = document["accessors"][accessor_index]
    view = document["bufferViews"][accessor["bufferView"]]
    dtype, scale = COMPONENTS[accessor["componentType"]]
    width = WIDTHS[accessor["type"]]
    size = np.dtype(dtype).itemsize * width
    stride = view.get("byteStride", size)
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    count = accessor["count"]
    raw = np.frombuffer(buffers[view["buffer"]], dtype=np.uint8, count=max(count - 1, 0) * stride + size,
                        offset=start) if count else np.zeros(0, dtype=np.uint8)
    if count:
        rows = np.lib.stride_tricks.as_strided(raw, shape=(count, size), strides=(stride, 1))
        data = np.ascontiguousarray(rows).view(dtype).reshape(count, width)
    else:
        data = np.zeros((0, width), dtype=dtype)
    if accessor.get("normalized") and scale is not None:
        data = np.maximum(data.astype(np.float32) / np.float32(scale), np.float32(-1.0))
    return data


class LevelCorners:
    """One level of one source mesh as the front end made it, per corner of
    its triangles (3 per triangle): the source loop it stands for, its
    position, UVs (as handed over, v down) and normal (None without), and
    per triangle its material."""

    def __init__(self, loops, materials, positions, uvs, normals):
        self.loops, self.materials = loops, materials
        self.positions, self.uvs, self.normals = positions, uvs, normals


def primitive_corners(document, buffers, source, primitive, name):
    """LevelCorners of one level primitive: the source primitive is the one
    of its material; its vertices are that primitive's, named by their ids
    where it has vertices of its own, else by the indices themselves."""
    p = source.primitive_of_material(primitive.get("material"))
    if p is None:
        raise LevelError("a level of %s has a primitive the hand-over did not have" % name)
    material, loops = source.primitives[p]
    attributes = primitive["attributes"]
    local = read_accessor(document, buffers, primitive["indices"]).astype(np.int64).reshape(-1)
    if SOURCE_VERTEX in attributes:
        ids = read_accessor(document, buffers, attributes[SOURCE_VERTEX]).reshape(-1)
        # Exact integers below the primitive's count, or the file is not
        # one the add-on asked for.
        if len(ids) and (ids.min() < 0 or ids.max() >= len(loops) or np.any(ids != np.round(ids))):
            raise LevelError("a level of %s names vertices its source does not have" % name)
        ids = ids.astype(np.int64)
    elif attributes.get("POSITION") == source.position_accessors[p]:
        ids = np.arange(len(loops))  # the source primitive's own vertices
    else:
        raise LevelError("a level of %s has vertices of its own but no %s" % (name, SOURCE_VERTEX))
    if len(local) % 3 or (len(local) and local.max() >= len(ids)):
        raise LevelError("a level of %s has triangles past its vertices" % name)
    vertex = ids[local]

    def corner_values(semantic):
        if semantic not in attributes:
            return None
        return read_accessor(document, buffers, attributes[semantic]).astype(np.float32)[local]

    uvs, k = [], 0
    while "TEXCOORD_%d" % k in attributes:
        uvs.append(corner_values("TEXCOORD_%d" % k))
        k += 1
    return LevelCorners(loops[vertex].reshape(-1, 3), np.full(len(local) // 3, material, dtype=np.int32),
                        corner_values("POSITION"), uvs, corner_values("NORMAL"))


def joined(parts):
    """The LevelCorners of a level's primitives as one."""
    if not parts:
        return LevelCorners(np.zeros((0, 3), dtype=np.int64), np.zeros(0, dtype=np.int32),
                            np.zeros((0, 3), dtype=np.float32), [], None)
    uv_sets = min(len(part.uvs) for part in parts)
    normals = None if any(part.normals is None for part in parts) else np.concatenate([p.normals for p in parts])
    return LevelCorners(np.concatenate([p.loops for p in parts]), np.concatenate([p.materials for p in parts]),
                        np.concatenate([p.positions for p in parts]),
                        [np.concatenate([p.uvs[k] for p in parts]) for k in range(uv_sets)], normals)


def level_corners(path, sources, level_count):
    """Per source, per level: its LevelCorners."""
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
            per_level.append(joined([primitive_corners(document, buffers, source, primitive, source.obj.name)
                                     for primitive in primitives]))
        result.append(per_level)
    return result


def loop_polygons(starts, totals):
    """The polygon of each loop (polygons own contiguous runs of loops)."""
    order = np.argsort(starts)
    return np.repeat(order, totals[order]).astype(np.int32)


class SourceData:
    """What every level of one source object's mesh is rebuilt from, read
    once: its arrays, the values it was handed over with (world space, v
    down), and a bmesh of its vertices alone (with every per-vertex layer:
    shape keys, deform weights, point attributes)."""

    def __init__(self, obj):
        mesh = self.mesh = obj.data
        self.world = np.array(obj.matrix_world, dtype=np.float64)
        self.world_co = handover.world_positions(obj)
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
        self.world_normals = handover.world_corner_normals(obj) if self.normals is not None else None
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


def per_vertex_positions(source, kept, slot, positions):
    """Each kept vertex's position in the level (object space): where the
    front end moved one of its corners, the mean of its corners' positions;
    else the source's own, bit for bit."""
    corner_vertex = kept[slot]
    moved_corner = np.any(positions != source.world_co[corner_vertex], axis=1)
    moved = np.zeros(len(kept), dtype=bool)
    np.logical_or.at(moved, slot, moved_corner)
    total = np.zeros((len(kept), 3))
    np.add.at(total, slot, positions.astype(np.float64))
    count = np.bincount(slot, minlength=len(kept)).astype(np.float64)
    world = total / np.maximum(count, 1)[:, None]
    local = (world - source.world[:3, 3]) @ np.linalg.inv(source.world[:3, :3]).T
    return np.where(moved[:, None], local, source.co[kept].astype(np.float64))


def move_vertices(mesh, source, kept, co):
    """Puts the level's vertices at CO and moves every shape key by the
    same offset, so each key's offset from the basis stays the source's."""
    offset = co - source.co[kept].astype(np.float64)
    mesh.vertices.foreach_set("co", co.astype(np.float32).ravel())
    if mesh.shape_keys is not None:
        for key in mesh.shape_keys.key_blocks:
            moved = read(key.data, "co", 3).astype(np.float64) + offset
            key.data.foreach_set("co", moved.astype(np.float32).ravel())


def corner_choice(level_values, handed_over, source_values, converted):
    """Per corner: the source's value where the level's is the one the
    corner was handed over with (converting it back would round), else the
    level's, CONVERTED to Blender's terms."""
    same = np.all(level_values == handed_over, axis=1)
    return np.where(same[:, None], source_values, converted).astype(np.float32)


def level_uvs(source, uv_sets, level_loop_source):
    """Per UV map: its name and the level's corners' UVs, v turned back up."""
    result = []
    for (layer_name, uv), level_uv in zip(source.uvs, uv_sets):
        handed = uv[level_loop_source].copy()
        handed[:, 1] = np.float32(1.0) - handed[:, 1]
        back = level_uv.copy()
        back[:, 1] = np.float32(1.0) - back[:, 1]
        result.append((layer_name, corner_choice(level_uv, handed, uv[level_loop_source], back)))
    return result


def level_normals(source, normals, level_loop_source):
    """The level's corner normals (object space) for a source with custom
    normals: the front end's, else the source loop's."""
    if normals is None:
        return source.normals[level_loop_source]
    local = normals.astype(np.float64) @ source.world[:3, :3]
    length = np.linalg.norm(local, axis=1)
    local /= np.where(length > 0, length, 1.0)[:, None]
    return corner_choice(normals, source.world_normals[level_loop_source], source.normals[level_loop_source], local)


def build_level_mesh(source, corners, name):
    """The level mesh of CORNERS (LevelCorners of this source). Returns the
    mesh and how many triangles were left out for naming one vertex
    twice."""
    triangles = corners.loops
    vertex_of = source.loop_vertex[triangles]
    proper = (vertex_of[:, 0] != vertex_of[:, 1]) & (vertex_of[:, 1] != vertex_of[:, 2]) & \
        (vertex_of[:, 0] != vertex_of[:, 2])
    dropped = int((~proper).sum())
    triangles, materials, vertex_of = triangles[proper], corners.materials[proper], vertex_of[proper]
    proper_corner = np.repeat(proper, 3)

    kept = np.unique(vertex_of)
    slot = np.searchsorted(kept, vertex_of.ravel())
    mesh = keep_vertices(source, kept, name)
    move_vertices(mesh, source, kept, per_vertex_positions(source, kept, slot, corners.positions[proper_corner]))
    compat.add_triangles(mesh, slot.astype(np.int32))
    level_loop_source = triangles.ravel()
    face_source = source.polygon_of_loop[triangles[:, 0]]
    mesh.polygons.foreach_set("material_index", materials)
    mesh.polygons.foreach_set("use_smooth", source.smooth[face_source])
    for layer_name, uv in level_uvs(source, [u[proper_corner] for u in corners.uvs], level_loop_source):
        target = mesh.uv_layers.get(layer_name)
        if target is not None:
            target.data.foreach_set("uv", uv.ravel())
    for attribute_name, (domain, key, values) in source.attributes.items():
        target = mesh.attributes.get(attribute_name)
        if target is not None and target.domain == domain:
            rows = level_loop_source if domain == "CORNER" else face_source
            target.data.foreach_set(key, values[rows].ravel())
    copy_edge_flags(mesh, source, kept)
    compat.copy_auto_smooth(mesh, source.mesh)
    if source.normals is not None:
        normals = corners.normals[proper_corner] if corners.normals is not None else None
        compat.set_custom_normals(mesh, source.mesh, level_normals(source, normals, level_loop_source))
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
