# The selection as the front end reads it: a minimal glTF file with one
# vertex per face corner (Blender loop), one primitive per material, one node
# per object and one skin per armature, so that the front end welds, groups
# and shares targets exactly as it does for any file. An attribute
# `_VERTEX` holds each corner's Blender vertex: corners of different
# vertices never weld, even where they meet at one position with equal UVs
# (lips, eyelids, split borders), so a level corner always names one source
# vertex, and with it every shape key and vertex group value of that vertex.
# Each primitive's glTF material is its Blender material index, which
# levels keep: a level primitive is known by it within its mesh.
import json
import os

import numpy as np


class SourceMesh:
    """What the levels of one object are rebuilt from: per primitive, the
    loops its vertices stand for, and per loop its vertex."""

    def __init__(self, obj, node_name):
        self.obj = obj
        self.node_name = node_name
        self.loop_vertex = None     # vertex of each loop
        self.primitives = []        # (material index, loops of its vertices), in file order
        self.position_accessors = []  # POSITION accessor of each primitive
        self.triangles = 0

    def primitive_of_material(self, material):
        """The primitive of Blender material index MATERIAL, or None."""
        for p, (index, _) in enumerate(self.primitives):
            if index == material:
                return p
        return None


class GltfBuilder:
    """Accessors over one binary buffer."""

    def __init__(self):
        self.blob = bytearray()
        self.views = []
        self.accessors = []

    def add(self, array, gltf_type, component, minmax=False):
        data = np.ascontiguousarray(array)
        while len(self.blob) % 4:
            self.blob.append(0)
        self.views.append({"buffer": 0, "byteOffset": len(self.blob), "byteLength": data.nbytes})
        self.blob += data.tobytes()
        count = data.shape[0]
        accessor = {"bufferView": len(self.views) - 1, "componentType": component, "count": int(count),
                    "type": gltf_type}
        if minmax:
            accessor["min"] = [float(x) for x in data.min(axis=0)]
            accessor["max"] = [float(x) for x in data.max(axis=0)]
        self.accessors.append(accessor)
        return len(self.accessors) - 1


FLOAT = 5126
UNSIGNED_SHORT = 5123
UNSIGNED_INT = 5125


def armature_of(obj):
    """The armature object that deforms OBJ, or None."""
    for modifier in obj.modifiers:
        if modifier.type == "ARMATURE" and modifier.object is not None:
            return modifier.object
    if obj.parent is not None and obj.parent.type == "ARMATURE" and obj.parent_type == "ARMATURE":
        return obj.parent
    return None


def loop_arrays(mesh):
    """Per loop: its vertex; per triangle of Blender's triangulation: its
    three loops and its material."""
    mesh.calc_loop_triangles()
    loop_vertex = np.empty(len(mesh.loops), dtype=np.int32)
    mesh.loops.foreach_get("vertex_index", loop_vertex)
    tri_loops = np.empty(3 * len(mesh.loop_triangles), dtype=np.int32)
    mesh.loop_triangles.foreach_get("loops", tri_loops)
    tri_material = np.empty(len(mesh.loop_triangles), dtype=np.int32)
    mesh.loop_triangles.foreach_get("material_index", tri_material)
    return loop_vertex, tri_loops.reshape(-1, 3), tri_material


def world_positions(obj):
    mesh = obj.data
    co = np.empty(3 * len(mesh.vertices), dtype=np.float32)
    mesh.vertices.foreach_get("co", co)
    co = co.reshape(-1, 3).astype(np.float64)
    m = np.array(obj.matrix_world, dtype=np.float64)
    return (co @ m[:3, :3].T + m[:3, 3]).astype(np.float32)


def world_corner_normals(obj):
    from .blender_compat import corner_normals
    n = corner_normals(obj.data).astype(np.float64)
    m = np.array(obj.matrix_world.to_3x3().inverted_safe().transposed(), dtype=np.float64)
    n = n @ m.T
    length = np.linalg.norm(n, axis=1)
    length[length == 0] = 1
    return (n / length[:, None]).astype(np.float32)


def vertex_skin(obj, bone_index):
    """Per vertex: 4 joints and 4 weights, the largest of its groups that
    name a deforming bone, normalised."""
    mesh = obj.data
    joint_of_group = {g.index: bone_index[g.name] for g in obj.vertex_groups if g.name in bone_index}
    joints = np.zeros((len(mesh.vertices), 4), dtype=np.uint16)
    weights = np.zeros((len(mesh.vertices), 4), dtype=np.float32)
    for v in mesh.vertices:
        pairs = sorted(((g.weight, joint_of_group[g.group]) for g in v.groups
                        if g.group in joint_of_group and g.weight > 0), reverse=True)[:4]
        total = sum(w for w, _ in pairs)
        for k, (w, j) in enumerate(pairs):
            joints[v.index, k] = j
            weights[v.index, k] = w / total
    return joints, weights


def write_handover(objects, folder, with_normals, with_skin):
    """Writes FOLDER/selection.gltf (+ .bin) for OBJECTS; returns the path
    and a SourceMesh per object, in node order. Corner normals go along
    WITH_NORMALS, and always for a mesh with custom normals, which its
    levels keep as the front end moves them."""
    from .blender_compat import has_custom_normals
    builder = GltfBuilder()
    materials = []  # glTF material k stands for Blender material index k
    meshes, nodes, skins, sources = [], [], [], []
    skin_of_armature, bones_of_skin = {}, []
    for number, obj in enumerate(objects):
        source = SourceMesh(obj, "m%d" % number)
        mesh = obj.data
        loop_vertex, tri_loops, tri_material = loop_arrays(mesh)
        source.loop_vertex = loop_vertex
        source.triangles = len(tri_loops)
        positions = world_positions(obj)[loop_vertex]
        uv_sets = []
        for layer in mesh.uv_layers:
            uv = np.empty(2 * len(mesh.loops), dtype=np.float32)
            layer.data.foreach_get("uv", uv)
            uv = uv.reshape(-1, 2)
            uv[:, 1] = np.float32(1.0) - uv[:, 1]  # glTF's v runs down
            uv_sets.append(uv)
        normals = world_corner_normals(obj) if with_normals or has_custom_normals(mesh) else None
        armature = armature_of(obj)
        skin = None
        if armature is not None:
            if armature.name not in skin_of_armature:
                skin_of_armature[armature.name] = len(skins)
                bones = [b.name for b in armature.data.bones if b.use_deform] or ["root"]
                bones_of_skin.append({name: k for k, name in enumerate(bones)})
                skins.append({"name": "s%d" % len(skins), "joints": []})
            skin = skin_of_armature[armature.name]
        vertex_joints = vertex_weights = None
        if skin is not None and with_skin:
            vertex_joints, vertex_weights = vertex_skin(obj, bones_of_skin[skin])

        primitives = []
        for material in np.unique(tri_material):
            corners = tri_loops[tri_material == material]
            loops = np.unique(corners)
            local = np.searchsorted(loops, corners).astype(np.uint32)
            attributes = {"POSITION": builder.add(positions[loops], "VEC3", FLOAT, minmax=True)}
            source.position_accessors.append(attributes["POSITION"])
            for k, uv in enumerate(uv_sets):
                attributes["TEXCOORD_%d" % k] = builder.add(uv[loops], "VEC2", FLOAT)
            if normals is not None:
                attributes["NORMAL"] = builder.add(normals[loops], "VEC3", FLOAT)
            if vertex_joints is not None:
                attributes["JOINTS_0"] = builder.add(vertex_joints[loop_vertex[loops]], "VEC4", UNSIGNED_SHORT)
                attributes["WEIGHTS_0"] = builder.add(vertex_weights[loop_vertex[loops]], "VEC4", FLOAT)
            attributes["_VERTEX"] = builder.add(loop_vertex[loops].astype(np.float32), "SCALAR", FLOAT)
            indices = builder.add(local.reshape(-1), "SCALAR", UNSIGNED_INT)
            while len(materials) <= material:
                materials.append({"name": "material %d" % len(materials)})
            primitives.append({"attributes": attributes, "indices": indices, "mode": 4, "material": int(material)})
            source.primitives.append((int(material), loops))
        meshes.append({"name": source.node_name, "primitives": primitives})
        node = {"name": source.node_name, "mesh": len(meshes) - 1}
        if skin is not None:
            node["skin"] = skin
        nodes.append(node)
        sources.append(source)

    # Joints: a bare node per deforming bone; only the grouping and the
    # joint numbers matter to the front end.
    for skin, bones in zip(skins, bones_of_skin):
        for name in bones:
            nodes.append({"name": "j%d" % len(nodes)})
            skin["joints"].append(len(nodes) - 1)

    bin_name = "selection.bin"
    document = {
        "asset": {"version": "2.0", "generator": "qelt_lod Blender add-on"},
        "scene": 0,
        "scenes": [{"nodes": list(range(len(nodes)))}],
        "nodes": nodes,
        "meshes": meshes,
        "accessors": builder.accessors,
        "bufferViews": builder.views,
        "buffers": [{"uri": bin_name, "byteLength": len(builder.blob)}],
    }
    if materials:
        document["materials"] = materials
    if skins:
        document["skins"] = skins
    with open(os.path.join(folder, bin_name), "wb") as f:
        f.write(builder.blob)
    path = os.path.join(folder, "selection.gltf")
    with open(path, "w") as f:
        json.dump(document, f)
    return path, sources
