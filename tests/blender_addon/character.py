# A small rigged test character built in code: a capsule cut at its waist
# into two meshes, "Body" and "Head", whose border rings lie on each other,
# both deformed by the armature "Rig" (bones "lower" and "upper"), with two
# UV maps, shape keys, vertex groups, two materials, a point colour
# attribute, and custom normals on Head.
import math

import bmesh
import bpy


def capsule(segments, rings):
    """A UV sphere stretched into a capsule and rippled, so that it has
    detail to lose; its equator is at z = 0."""
    bm = bmesh.new()
    bmesh.ops.create_uvsphere(bm, u_segments=segments, v_segments=rings, radius=1.0, calc_uvs=True)
    for v in bm.verts:
        x, y, z = v.co
        angle = math.atan2(y, x)
        r = 1.0 + 0.08 * math.sin(5 * angle) * math.cos(3 * z)
        v.co = (x * r, y * r, z * 1.8)
    return bm


def half(bm, name, keep_upper):
    """The faces above (or below) the equator as a mesh of their own."""
    bm = bm.copy()
    doomed = [f for f in bm.faces if (f.calc_center_median().z > 0) != keep_upper]
    bmesh.ops.delete(bm, geom=doomed, context="FACES")
    mesh = bpy.data.meshes.new(name)
    bm.to_mesh(mesh)
    bm.free()
    return mesh


def add_rig():
    arm = bpy.data.armatures.new("Rig")
    rig = bpy.data.objects.new("Rig", arm)
    bpy.context.scene.collection.objects.link(rig)
    bpy.context.view_layer.objects.active = rig
    bpy.ops.object.mode_set(mode="EDIT")
    lower = arm.edit_bones.new("lower")
    lower.head, lower.tail = (0, 0, -1.8), (0, 0, 0)
    upper = arm.edit_bones.new("upper")
    upper.head, upper.tail = (0, 0, 0), (0, 0, 1.8)
    upper.parent = lower
    bpy.ops.object.mode_set(mode="OBJECT")
    return rig


def dress(obj, rig, materials):
    mesh = obj.data
    # A second UV map: a planar projection, with other seams than the first.
    second = mesh.uv_layers.new(name="Planar")
    for loop in mesh.loops:
        co = mesh.vertices[loop.vertex_index].co
        second.data[loop.index].uv = (co.x * 0.5 + 0.5, co.z * 0.25 + 0.5)
    for material in materials:
        mesh.materials.append(material)
    for poly in mesh.polygons:
        poly.use_smooth = True
        poly.material_index = 1 if len(materials) > 1 and poly.center.x > 0 else 0
    colors = mesh.attributes.new("Tint", "FLOAT_COLOR", "POINT")
    for v in mesh.vertices:
        colors.data[v.index].color = (0.5 + 0.5 * v.co.x, 0.5, 0.5 + 0.2 * v.co.z, 1.0)
    # Weights by height, blending across the waist.
    lower, upper = obj.vertex_groups.new(name="lower"), obj.vertex_groups.new(name="upper")
    for v in mesh.vertices:
        t = min(max((v.co.z + 0.6) / 1.2, 0.0), 1.0)
        if t < 1.0:
            lower.add([v.index], 1.0 - t, "REPLACE")
        if t > 0.0:
            upper.add([v.index], t, "REPLACE")
    # Shape keys: a bulge everywhere, a dent on one side.
    obj.shape_key_add(name="Basis")
    bulge = obj.shape_key_add(name="Bulge")
    dent = obj.shape_key_add(name="Dent")
    for v in mesh.vertices:
        bulge.data[v.index].co = v.co + v.normal * 0.2
        if v.co.x > 0.5:
            dent.data[v.index].co = v.co - v.normal * 0.3 * (v.co.x - 0.5)
    bulge.value = 0.3
    obj.parent = rig
    modifier = obj.modifiers.new("Armature", "ARMATURE")
    modifier.object = rig


def build(segments=48, rings=32):
    """Builds the character into the current (empty) scene; returns Rig,
    Body, Head."""
    rig = add_rig()
    skin = bpy.data.materials.new("Skin")
    cloth = bpy.data.materials.new("Cloth")
    whole = capsule(segments, rings)
    objects = []
    for name, upper, materials in (("Body", False, [cloth, skin]), ("Head", True, [skin])):
        obj = bpy.data.objects.new(name, half(whole, name, upper))
        bpy.context.scene.collection.objects.link(obj)
        dress(obj, rig, materials)
        objects.append(obj)
    whole.free()
    head = objects[1].data
    # Custom normals on Head: each corner's normal tilted towards +z.
    if hasattr(head, "use_auto_smooth"):
        head.use_auto_smooth = True
    normals = []
    for loop in head.loops:
        n = head.vertices[loop.vertex_index].normal
        normals.append(tuple((n + type(n)((0, 0, 0.5))).normalized()))
    head.normals_split_custom_set(normals)
    bpy.context.view_layer.update()  # bases for the new objects, so that they can be selected
    return rig, objects[0], objects[1]
