# Workbench renders of a source and its levels side by side, for the
# add-on's documentation: the test character (test_addon.py --render PNG)
# and the bundled pirate (render_pirate.py).
import math

import bpy
from mathutils import Vector


def workbench_render(path, color_type, size):
    """Renders every mesh of the scene, its triangles drawn over it, through
    an orthographic camera in front of them (looking along +y) that frames
    them all as they are posed; writes the PNG at PATH."""
    scene = bpy.context.scene
    meshes = [o for o in scene.objects if o.type == "MESH"]
    depsgraph = bpy.context.evaluated_depsgraph_get()
    corners = [o.matrix_world @ Vector(c) for o in meshes for c in o.evaluated_get(depsgraph).bound_box]
    low = Vector([min(c[i] for c in corners) for i in range(3)])
    high = Vector([max(c[i] for c in corners) for i in range(3)])
    width, height = size
    camera_data = bpy.data.cameras.new("Camera")
    camera_data.type = "ORTHO"
    camera_data.ortho_scale = 1.06 * max(high.x - low.x, (high.z - low.z) * width / height)
    camera = bpy.data.objects.new("Camera", camera_data)
    scene.collection.objects.link(camera)
    # A little from above, as a character is usually seen.
    tilt = 0.1
    middle = (low + high) / 2
    camera.location = (middle.x, low.y - 10.0, middle.z + 10.0 * math.tan(tilt))
    camera.rotation_euler = (math.pi / 2 - tilt, 0.0, 0.0)
    scene.camera = camera
    scene.render.engine = "BLENDER_WORKBENCH"
    scene.display.shading.light = "STUDIO"
    scene.display.shading.show_object_outline = True
    scene.display.shading.color_type = color_type
    scene.display.shading.show_cavity = False
    # Wireframe over the surface shows the triangles each level has left.
    for obj in meshes:
        wire = obj.modifiers.new("Wire", "WIREFRAME")
        wire.thickness = 0.004 * (high.z - low.z)
        wire.use_replace = False
        # Even thickness would stretch the offset at a sliver's sharp
        # corner into a spike across the picture.
        wire.use_even_offset = False
        wire.material_offset = 0
    scene.render.resolution_x = width
    scene.render.resolution_y = height
    scene.render.resolution_percentage = 100
    scene.render.film_transparent = False
    scene.render.image_settings.file_format = "PNG"
    scene.render.image_settings.color_mode = "RGB"
    scene.render.image_settings.compression = 100
    scene.render.filepath = path
    bpy.ops.render.render(write_still=True)


def side_by_side(source_objects, level_chains, path):
    """The test character: SOURCE_OBJECTS (rig and meshes) at x = 0, then
    each level of every chain in LEVEL_CHAINS (one per mesh) a step further
    along x, all posed."""
    scene = bpy.context.scene
    rig = next(o for o in source_objects if o.type == "ARMATURE")
    pose = rig.pose.bones["upper"]
    pose.rotation_mode = "XYZ"
    pose.rotation_euler = (0.5, 0.0, 0.3)
    step = 2.6
    for k in range(len(level_chains[0])):
        # A copy of the rig per level, so that each column stands apart.
        copy = rig.copy()
        scene.collection.objects.link(copy)
        copy.location = rig.location + Vector((step * (k + 1), 0, 0))
        for chain in level_chains:
            chain[k].parent = copy
            for m in chain[k].modifiers:
                if m.type == "ARMATURE":
                    m.object = copy
    for obj in scene.objects:
        if obj.type == "MESH":
            obj.color = (0.8, 0.72, 0.6, 1.0) if "Head" in obj.name else (0.45, 0.55, 0.75, 1.0)
    workbench_render(path, "OBJECT", (1600, 680))
