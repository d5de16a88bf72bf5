# Levels of detail of the selected meshes, made by qelt-lod-mesh and rebuilt
# in Blender from copies of the source's vertices, moved as the front end
# moved them: shape keys, vertex groups, UV maps, colours, materials, custom
# normals, parent and modifiers carry over.
bl_info = {
    "name": "Generate LODs (qelt-lod-mesh)",
    "author": "qelt-character-lod developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "3D View > Object > Generate LODs; Sidebar > LOD",
    "description": "Levels of detail that keep shape keys, vertex groups and the rig",
    "category": "Object",
}

import traceback

import bpy

from . import generate, run


def failure_line(error):
    """One line for a report: the front end's own message, or for an
    unexpected fault its kind and text (the traceback goes to the console)."""
    if isinstance(error, (generate.GenerateError, run.RunError)):
        return str(error)
    traceback.print_exception(type(error), error, error.__traceback__)
    text = str(error).splitlines()[0] if str(error) else ""
    return "Generate LODs failed: %s%s" % (type(error).__name__, ": " + text if text else "")


class QeltLodSettings(bpy.types.PropertyGroup):
    level_kind: bpy.props.EnumProperty(
        name="Levels as", default="RATIOS",
        items=[("RATIOS", "Ratios", "Each level as a share of the source triangles (0-1)"),
               ("TRIANGLES", "Triangles", "Each level as a triangle count")])
    levels: bpy.props.StringProperty(
        name="Levels", default="0.5, 0.25, 0.1",
        description="One value per level, separated by commas")
    pixel_error: bpy.props.FloatProperty(
        name="Pixel Error", default=0.0, min=0.0, max=1000.0, soft_max=8.0, precision=2,
        description="Choose the levels by screen error instead: as many as pay, each the fewest triangles "
                    "within this many pixels of the source on a 1080-pixel-high screen from where the one "
                    "before gives way (0: off, use Levels)")
    error_limit: bpy.props.FloatProperty(
        name="Error Limit", default=1.0, min=0.0, max=1.0, precision=4,
        description="Stop a level before its error passes this share of the selection's size (1: no limit)")
    normal_weight: bpy.props.FloatProperty(name="Normal Weight", default=0.0, min=0.0, soft_max=4.0)
    uv_weight: bpy.props.FloatProperty(name="UV Weight", default=1.0, min=0.0, soft_max=4.0)
    skin_weight: bpy.props.FloatProperty(name="Skin Weight", default=0.0, min=0.0, soft_max=4.0,
                                         description="Weight of the armature's vertex group weights")
    group: bpy.props.EnumProperty(
        name="Simplify Together", default="SKIN",
        items=[("SKIN", "By Armature", "Meshes deformed by one armature are simplified as one surface, "
                                       "so the borders between them stay closed"),
               ("MESH", "Each Mesh", "Every mesh is simplified on its own")])
    regularize: bpy.props.BoolProperty(name="Regularize", default=True,
                                       description="Prefer even triangles")
    lock_border: bpy.props.BoolProperty(name="Lock Open Borders", default=False,
                                        description="Keep the vertices of open borders in place")


class QeltLodPreferences(bpy.types.AddonPreferences):
    bl_idname = __name__

    programs_folder: bpy.props.StringProperty(
        name="Programs Folder", subtype="DIR_PATH",
        description="Folder with qelt-lod-mesh and qelt-character-lod (empty: the bundled ones, else PATH)")

    def draw(self, context):
        self.layout.prop(self, "programs_folder")


def programs_folder(context):
    addon = context.preferences.addons.get(__name__)
    return bpy.path.abspath(addon.preferences.programs_folder) if addon else ""


class OBJECT_OT_qelt_generate_lods(bpy.types.Operator):
    """Make levels of detail of the selected meshes, keeping shape keys, vertex groups and the rig"""
    bl_idname = "object.qelt_generate_lods"
    bl_label = "Generate LODs"
    bl_options = {"REGISTER", "UNDO"}

    _job = None
    _timer = None

    @classmethod
    def poll(cls, context):
        return context.mode == "OBJECT" and any(o.type in ("MESH", "ARMATURE") for o in context.selected_objects)

    def report_lines(self, lines):
        for line in lines:
            self.report({"INFO"}, line)

    def execute(self, context):
        try:
            lines, made = generate.run_to_end(context, context.scene.qelt_lod, programs_folder(context))
        except Exception as e:
            self.report({"ERROR"}, failure_line(e))
            return {"CANCELLED"}
        self.report_lines(lines)
        return {"FINISHED"}

    def invoke(self, context, event):
        if context.window is None or bpy.app.background:
            return self.execute(context)
        try:
            self._job = generate.Job(context, context.scene.qelt_lod, programs_folder(context))
        except Exception as e:
            self.report({"ERROR"}, failure_line(e))
            return {"CANCELLED"}
        wm = context.window_manager
        self._timer = wm.event_timer_add(0.1, window=context.window)
        wm.progress_begin(0, 100)
        wm.progress_update(5)
        self._status(context, "Generate LODs: simplifying %d meshes (Esc to cancel)" % len(self._job.sources))
        wm.modal_handler_add(self)
        return {"RUNNING_MODAL"}

    def _status(self, context, text):
        if context.workspace is not None:
            context.workspace.status_text_set(text)

    def _end(self, context):
        wm = context.window_manager
        if self._timer is not None:
            wm.event_timer_remove(self._timer)
            self._timer = None
        wm.progress_end()
        self._status(context, None)

    def modal(self, context, event):
        if event.type == "ESC":
            self._job.cancel()
            self._end(context)
            self.report({"WARNING"}, "Generate LODs cancelled; nothing was changed")
            return {"CANCELLED"}
        if event.type != "TIMER" or self._job.poll() is None:
            return {"PASS_THROUGH"}
        wm = context.window_manager
        self._status(context, "Generate LODs: building the levels")

        def progress(share):
            wm.progress_update(int(50 + 50 * share))

        try:
            lines, made = self._job.finish(context, progress)
        except Exception as e:
            self._end(context)
            self.report({"ERROR"}, failure_line(e))
            return {"CANCELLED"}
        self._end(context)
        self.report_lines(lines)
        return {"FINISHED"}

    def cancel(self, context):
        if self._job is not None:
            self._job.cancel()
        self._end(context)


class VIEW3D_PT_qelt_lods(bpy.types.Panel):
    bl_label = "Generate LODs"
    bl_space_type = "VIEW_3D"
    bl_region_type = "UI"
    bl_category = "LOD"

    def draw(self, context):
        settings = context.scene.qelt_lod
        layout = self.layout
        layout.use_property_split = True
        layout.prop(settings, "pixel_error")
        by_ratio = layout.column()
        by_ratio.active = settings.pixel_error <= 0.0
        by_ratio.prop(settings, "level_kind")
        by_ratio.prop(settings, "levels")
        layout.prop(settings, "error_limit")
        layout.prop(settings, "group")
        column = layout.column(heading="Weights")
        column.prop(settings, "uv_weight", text="UV")
        column.prop(settings, "normal_weight", text="Normal")
        column.prop(settings, "skin_weight", text="Skin")
        layout.prop(settings, "regularize")
        layout.prop(settings, "lock_border")
        layout.operator(OBJECT_OT_qelt_generate_lods.bl_idname, icon="MOD_DECIM")


def menu_entry(self, context):
    self.layout.separator()
    self.layout.operator(OBJECT_OT_qelt_generate_lods.bl_idname, icon="MOD_DECIM")


classes = (QeltLodSettings, QeltLodPreferences, OBJECT_OT_qelt_generate_lods, VIEW3D_PT_qelt_lods)


def register():
    for cls in classes:
        bpy.utils.register_class(cls)
    bpy.types.Scene.qelt_lod = bpy.props.PointerProperty(type=QeltLodSettings)
    bpy.types.VIEW3D_MT_object.append(menu_entry)


def unregister():
    bpy.types.VIEW3D_MT_object.remove(menu_entry)
    del bpy.types.Scene.qelt_lod
    for cls in reversed(classes):
        bpy.utils.unregister_class(cls)
