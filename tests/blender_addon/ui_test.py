# The add-on as an artist runs it, in a Blender with a window (under
# xvfb-run): "Generate LODs" invoked from the 3D view runs modally (the
# front end in the background, the window's progress and status line), and
# one undo takes back everything it made.
#
#   BLENDER_USER_SCRIPTS=TMP xvfb-run -a blender --factory-startup \
#       --python tests/blender_addon/ui_test.py -- ADDON.zip
import os
import sys
import time
import traceback

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import character  # noqa: E402

results = {"passed": 0, "failed": 0}
state = {}


def check(name, condition, detail=""):
    results["passed" if condition else "failed"] += 1
    if not condition:
        print("FAIL: %s%s" % (name, (": " + detail) if detail else ""))


def finish():
    print("blender_ui: %d passed, %d failed" % (results["passed"], results["failed"]))
    sys.stdout.flush()
    os._exit(1 if results["failed"] else 0)


def view3d():
    window = bpy.context.window_manager.windows[0]
    area = next(a for a in window.screen.areas if a.type == "VIEW_3D")
    region = next(r for r in area.regions if r.type == "WINDOW")
    return dict(window=window, screen=window.screen, area=area, region=region)


def level_names():
    return sorted(o.name for o in bpy.data.objects if "_LOD" in o.name)


def step(function):
    """A timer step: an exception fails the test and ends Blender."""
    def guarded():
        try:
            return function()
        except Exception:
            traceback.print_exc()
            check(function.__name__, False, "raised")
            finish()
    return guarded


@step
def start():
    zip_path = os.path.abspath(sys.argv[sys.argv.index("--") + 1])
    bpy.ops.preferences.addon_install(filepath=zip_path, overwrite=True)
    bpy.ops.preferences.addon_enable(module="qelt_lod")
    with bpy.context.temp_override(**view3d()):
        for obj in list(bpy.data.objects):
            bpy.data.objects.remove(obj)
        rig, body, head = character.build()
        for obj in (body, head):
            obj.select_set(True)
        bpy.context.view_layer.objects.active = body
        bpy.ops.ed.undo_push(message="character")
        state["before"] = sorted(o.name for o in bpy.data.objects)
        status = bpy.ops.object.qelt_generate_lods("INVOKE_DEFAULT")
    check("invoked from the 3D view runs modally", status == {"RUNNING_MODAL"}, str(status))
    state["started"] = time.time()
    bpy.app.timers.register(wait_for_levels, first_interval=0.2)


@step
def wait_for_levels():
    if len(level_names()) < 6:
        if time.time() - state["started"] > 60:
            check("the modal run ends", False, "no levels after 60 s")
            finish()
        return 0.2
    check("the modal run makes every level", level_names() == sorted(
        "%s_LOD%d" % (n, k) for n in ("Body", "Head") for k in (1, 2, 3)), ", ".join(level_names()))
    bpy.app.timers.register(undo, first_interval=0.5)


@step
def undo():
    with bpy.context.temp_override(**view3d()):
        bpy.ops.ed.undo()
    check("one undo removes every level", level_names() == [], ", ".join(level_names()))
    check("one undo removes the collections", not any(c.name.endswith("_LODs") for c in bpy.data.collections))
    check("one undo keeps the scene as it was", sorted(o.name for o in bpy.data.objects) == state["before"])
    finish()


bpy.app.timers.register(start, first_interval=0.5)
