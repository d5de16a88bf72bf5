# What assimp's own command-line tool reads of a file (no post-processing):
# triangles (each face of n corners is n - 2), joints that weigh vertices
# (bones by name over all meshes), animations, and for MD5 the .md5anim
# files beside the mesh.
import json
import os
import subprocess
import tempfile


def assimp_counts(path):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "dump.assjson")
        run = subprocess.run(["assimp", "export", path, out, "-fassjson"], capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(out):
            info = subprocess.run(["assimp", "info", path, "-r"], capture_output=True, text=True)
            lines = [l for l in (info.stdout + info.stderr).splitlines() if l.startswith("ERROR")]
            raise RuntimeError(lines[-1].strip() if lines else "assimp could not read it")
        with open(out) as f:
            scene = json.load(f)
    triangles = sum(max(0, len(face) - 2) for m in scene.get("meshes", []) for face in m.get("faces", []))
    bones = {b["name"] for m in scene.get("meshes", []) for b in m.get("bones", [])}
    counts = {"triangles": triangles, "joints": len(bones), "animations": len(scene.get("animations", [])),
              "morph_targets": 0, "note": ""}
    if path.lower().endswith(".md5mesh"):
        folder = os.path.dirname(path) or "."
        beside = [n for n in os.listdir(folder) if n.lower().endswith(".md5anim")]
        if len(beside) > counts["animations"]:
            counts["note"] = f"{len(beside)} .md5anim beside (assimp loads {counts['animations']})"
            counts["animations"] = len(beside)
    return counts
