# Running qelt-lod-mesh on the hand-over file: finding the programs,
# starting the run in a process group of its own (so that cancelling ends
# the simplifier runs too), and reading its one-line message or its summary.
import json
import os
import shutil
import signal
import stat
import subprocess
import tempfile

FRONT_END = "qelt-lod-mesh"
TOOL = "qelt-character-lod"
UPDATE_TOOL = "qelt-character-lod-update"  # moves the levels' vertices
PROGRAMS = (FRONT_END, TOOL, UPDATE_TOOL)


class RunError(Exception):
    pass


def ensure_executable(path):
    # Installing a zip does not keep file modes.
    mode = os.stat(path).st_mode
    if not mode & stat.S_IXUSR:
        os.chmod(path, mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def find_programs(folder=""):
    """The front end, the tool and the update tool: from FOLDER when given,
    else bundled with the add-on, else on PATH."""
    names = "%s, %s and %s" % PROGRAMS
    where = folder or os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin")
    paths = tuple(os.path.join(where, name) for name in PROGRAMS)
    if all(os.path.isfile(path) for path in paths):
        for path in paths:
            ensure_executable(path)
        return paths
    if folder:
        raise RunError("%s not found in %s" % (names, folder))
    paths = tuple(shutil.which(name) for name in PROGRAMS)
    if not all(paths):
        raise RunError("%s are neither bundled with the add-on nor on PATH" % names)
    return paths


def level_arguments(settings):
    """The front end's options for SETTINGS (see __init__.py)."""
    if settings.pixel_error > 0:
        args = ["--pixel-error", repr(settings.pixel_error)]
    else:
        levels = ",".join(part.strip() for part in settings.levels.split(",") if part.strip())
        args = ["--triangles" if settings.level_kind == "TRIANGLES" else "--lods", levels]
    args += ["--error", repr(settings.error_limit),
             "--normal-weight", repr(settings.normal_weight),
             "--uv-weight", repr(settings.uv_weight),
             "--skin-weight", repr(settings.skin_weight),
             "--group", settings.group.lower(),
             "--regularize" if settings.regularize else "--no-regularize",
             # Levels are rebuilt from copies of the source vertices that the
             # ids name (their vertex groups as they are), moved as the
             # front end moved them; floats, so that what it left alone
             # reads back bit for bit.
             "--source-vertex-ids", "--vertex-encoding", "float"]
    if settings.lock_border:
        args.append("--lock-border")
    return args


def level_count(settings):
    """The levels SETTINGS ask for; None when the front end chooses them
    (pixel error)."""
    if settings.pixel_error > 0:
        return None
    return len([part for part in settings.levels.split(",") if part.strip()])


class Run:
    """One run of the front end on INPUT, writing into OUTPUT."""

    def __init__(self, programs, input_path, output, settings):
        front_end, tool, update_tool = programs
        self.output = output
        self.summary = os.path.join(output, "summary.json")
        self.stderr = tempfile.TemporaryFile()
        command = [front_end, "--tool", tool, "--update-tool", update_tool, "-o", output, "--force",
                   "--json=" + self.summary]
        command += level_arguments(settings) + [input_path]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr, start_new_session=True)

    def poll(self):
        return self.process.poll()

    def wait(self):
        return self.process.wait()

    def cancel(self):
        """Ends the front end; it ends its own tool runs and removes what it
        wrote."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.stderr.close()

    def result(self):
        """The summary's levels of the one input; RunError with the front
        end's message when it failed."""
        status = self.process.wait()
        self.stderr.seek(0)
        message = self.stderr.read().decode("utf-8", "replace").strip()
        self.stderr.close()
        if status != 0:
            line = message.splitlines()[0] if message else "%s ended with status %d" % (FRONT_END, status)
            raise RunError(line)
        with open(self.summary) as f:
            summary = json.load(f)
        return summary["inputs"][0]
