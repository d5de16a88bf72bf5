# One "Generate LODs" run: hand the selection to the front end, wait for it
# (or cancel it), then rebuild every level of every object in Blender.
import os
import shutil
import tempfile

from . import handover, levels, run


class GenerateError(Exception):
    pass


def lod_sources(context):
    """The mesh objects to make levels of: the selected ones, and the meshes
    a selected armature deforms, but for the levels an earlier run made of
    them (deformed by it too), which this run replaces."""
    chosen = [o for o in context.selected_objects if o.type == "MESH"]
    armatures = {o for o in context.selected_objects if o.type == "ARMATURE"}
    if armatures:
        for obj in context.scene.objects:
            if (obj.type == "MESH" and obj not in chosen and handover.armature_of(obj) in armatures
                    and not levels.is_level_object(obj)):
                chosen.append(obj)
    # By name, so that the same meshes give the same levels whatever the
    # order of selection.
    return sorted((o for o in chosen if len(o.data.polygons) > 0), key=lambda o: o.name)


def level_line(level):
    line = "LOD%d: %d triangles (target %d), error %.4g" % (
        level["level"], level["triangles"], level["target_triangles"], level["error_asset"])
    if level.get("missed"):
        line += ", %s" % level["missed"]
    if level.get("same_as"):
        line += ", same as level %d" % level["same_as"]
    return line


class Job:
    """Started by start(); then poll() until it returns a status, then
    finish(); or cancel() at any time."""

    def __init__(self, context, settings, programs_folder=""):
        self.settings = settings
        self.sources = lod_sources(context)
        if not self.sources:
            raise GenerateError("select mesh objects (or their armature) to make levels of")
        self.level_count = run.level_count(settings)
        if self.level_count == 0:
            raise GenerateError("give at least one level")
        self.programs = run.find_programs(programs_folder)
        self.folder = tempfile.mkdtemp(prefix="qelt_lod_")
        self.run = None
        self.data = []
        try:
            path, self.meshes = handover.write_handover(
                self.sources, self.folder, settings.normal_weight > 0, settings.skin_weight > 0)
            output = os.path.join(self.folder, "levels")
            os.mkdir(output)
            self.output_file = os.path.join(output, "selection_lods.gltf")
            self.run = run.Run(self.programs, path, output, settings)
            # Read while the front end works: what the levels are built from.
            self.data = [levels.SourceData(source.obj) for source in self.meshes]
        except BaseException:
            self.cancel()
            raise

    def poll(self):
        return self.run.poll()

    def cancel(self):
        if self.run is not None:
            self.run.cancel()
        self.cleanup()

    def cleanup(self):
        for data in self.data:
            data.free()
        self.data = []
        shutil.rmtree(self.folder, ignore_errors=True)

    def finish(self, context, progress=None):
        """Builds the levels; returns the report lines and the new objects."""
        try:
            summary = self.run.result()
            # By pixel error the front end chose how many.
            count = len(summary["levels"]) if self.level_count is None else self.level_count
            chains = levels.level_corners(self.output_file, self.meshes, count)
            made, dropped = [], 0
            steps = len(self.meshes) * count
            for m, (source, data, chain) in enumerate(zip(self.meshes, self.data, chains)):
                levels.remove_earlier_levels(source.obj)
                for k, corners in enumerate(chain):
                    if progress:
                        progress((m * count + k) / max(steps, 1))
                    if len(corners.loops) == 0:
                        continue
                    name = "%s_LOD%d" % (source.obj.name, k + 1)
                    mesh, left_out = levels.build_level_mesh(data, corners, name)
                    dropped += left_out
                    made.append(levels.make_level_object(source.obj, mesh, k + 1, context.scene))
        except run.RunError as e:
            raise GenerateError(str(e))
        except levels.LevelError as e:
            raise GenerateError(str(e))
        finally:
            self.cleanup()
        lines = [level_line(level) for level in summary["levels"]]
        if dropped:
            lines.append("%d triangles naming one vertex twice were left out" % dropped)
        return lines, made


def run_to_end(context, settings, programs_folder=""):
    """The whole run, waiting for the front end (scripts, background mode)."""
    job = Job(context, settings, programs_folder)
    try:
        job.run.wait()
    except BaseException:
        job.cancel()
        raise
    return job.finish(context)

