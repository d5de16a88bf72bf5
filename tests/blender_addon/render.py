# A Workbench render of the test character and its levels side by side,
# for the add-on's documentation (test_addon.py --render PNG).
import bpy
from mathutils import Vector


def side_by_side(source_objects, level_chains, path):
    """SOURCE_OBJECTS (rig and meshes) at x = 0, then each level of every
    chain in LEVEL_CHAINS (one per mesh) a step further along x, all posed."""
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
    camera_data = bpy.data.cameras.new("Camera")
    camera_data.type = "ORTHO"
    camera_data.ortho_scale = step * (len(level_chains[0]) + 1) + 0.5
    camera = bpy.data.objects.new("Camera", camera_data)
    scene.collection.objects.link(camera)
    middle = step * len(level_chains[0]) / 2
    camera.location = (middle, -12.0, 0.9)
    camera.rotation_euler = (1.47, 0.0, 0.0)
    scene.camera = camera
    scene.render.engine = "BLENDER_WORKBENCH"
    scene.display.shading.light = "STUDIO"
    scene.display.shading.show_object_outline = True
    scene.display.shading.color_type = "OBJECT"
    scene.display.shading.show_cavity = False
    for obj in scene.objects:
        if obj.type == "MESH":
            obj.color = (0.8, 0.72, 0.6, 1.0) if "Head" in obj.name else (0.45, 0.55, 0.75, 1.0)
    # Wireframe over the surface shows the triangles each level has left.
    for obj in scene.objects:
        if obj.type == "MESH":
            wire = obj.modifiers.new("Wire", "WIREFRAME")
            wire.thickness = 0.008
            wire.use_replace = False
            wire.material_offset = 0
    scene.render.resolution_x = 1600
    scene.render.resolution_y = 680
    scene.render.film_transparent = False
    scene.render.filepath = path
    bpy.ops.render.render(write_still=True)
