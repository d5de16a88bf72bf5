# Blender side of the corpus writers: one skinned character of the open
# scene as plain records (corners split where normal or uv differ, joints
# with their rest and per-frame local matrices), so the SMD, X and OGRE
# writers need no Blender.
import bpy


def _armature_of(obj):
    for mod in obj.modifiers:
        if mod.type == "ARMATURE" and mod.object:
            return mod.object
    return obj.parent if obj.parent and obj.parent.type == "ARMATURE" else None


def _rows(m):
    return [list(r) for r in m]


def _mesh_record(obj, arm, bone_index):
    mesh = obj.data
    mesh.calc_loop_triangles()
    if hasattr(mesh, "calc_normals_split"):
        mesh.calc_normals_split()
    to_arm = arm.matrix_world.inverted() @ obj.matrix_world if arm else obj.matrix_world.copy()
    normal_to_arm = to_arm.to_3x3().inverted().transposed()
    uv = mesh.uv_layers.active.data if mesh.uv_layers.active else None
    groups = {g.index: g.name for g in obj.vertex_groups}
    positions, normals, uvs, weights, triangles = [], [], [], [], []
    seen = {}
    for tri in mesh.loop_triangles:
        corners = []
        for loop in tri.loops:
            v = mesh.loops[loop].vertex_index
            n = tuple(round(c, 5) for c in mesh.loops[loop].normal)
            t = tuple(round(c, 6) for c in uv[loop].uv) if uv else (0.0, 0.0)
            key = (v, n, t)
            if key not in seen:
                seen[key] = len(positions)
                p = to_arm @ mesh.vertices[v].co
                positions.append((p.x, p.y, p.z))
                nn = (normal_to_arm @ mesh.loops[loop].normal).normalized()
                normals.append(tuple(nn))
                uvs.append(t)
                links = [(bone_index[groups[g.group]], g.weight) for g in mesh.vertices[v].groups
                         if g.weight > 0 and groups.get(g.group) in bone_index]
                total = sum(w for _, w in links)
                weights.append([(b, w / total) for b, w in links] if total > 0 else [])
            corners.append(seen[key])
        triangles.append(tuple(corners))
    material = obj.material_slots[0].material.name if obj.material_slots and obj.material_slots[0].material else "material"
    return {"name": obj.name, "positions": positions, "normals": normals,
            "uvs": uvs, "weights": weights, "triangles": triangles, "material": material}


def sample(max_frames=400):
    """The scene's first skinned character: bones, meshes and the
    armature's active action sampled at every frame."""
    meshes = [o for o in bpy.context.scene.objects if o.type == "MESH" and len(o.data.polygons) and _armature_of(o)]
    arm = _armature_of(meshes[0]) if meshes else None
    if not meshes:
        meshes = [o for o in bpy.context.scene.objects if o.type == "MESH" and len(o.data.polygons)]
    meshes = [o for o in meshes if _armature_of(o) is arm]
    bones = list(arm.data.bones) if arm else []
    bone_index = {b.name: i for i, b in enumerate(bones)}
    record = {"bones": [], "meshes": [], "frames": [], "fps": 24.0, "action": "default"}
    for b in bones:
        local = b.parent.matrix_local.inverted() @ b.matrix_local if b.parent else b.matrix_local
        record["bones"].append({"name": b.name, "parent": bone_index[b.parent.name] if b.parent else -1,
                                "rest": _rows(local), "bind": _rows(b.matrix_local)})
    for o in meshes:
        record["meshes"].append(_mesh_record(o, arm, bone_index))
    scene = bpy.context.scene
    record["fps"] = scene.render.fps / scene.render.fps_base
    action = arm.animation_data.action if arm and arm.animation_data else None
    if action:
        record["action"] = action.name
        first, last = (int(round(f)) for f in action.frame_range)
        for frame in range(first, min(last, first + max_frames - 1) + 1):
            scene.frame_set(frame)
            pose = arm.pose.bones
            locals_ = []
            for b in bones:
                pb = pose[b.name]
                m = pb.parent.matrix.inverted() @ pb.matrix if pb.parent else pb.matrix
                locals_.append(_rows(m))
            record["frames"].append(locals_)
    return record
