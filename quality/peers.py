"""Other simplifiers brought to the triangle counts of our levels, for the
quality benchmark; called by run.py.

- gltfpack (npm, quality/peers): `-si R -se E -noq -kv` plus its setting
  (GLTFPACK_FLAGS); the error limit is lifted step by step until a level
  reaches its count, stopping before a run that drops a whole primitive.
- gltf-transform (npm, quality/peers): `simplify --ratio R --error E`, its
  error lifted the same way.
- MeshLab: "Simplification: Quadric Edge Collapse Decimation" with its
  defaults, through meshlabserver under xvfb-run, on a PLY of the asset
  (to_ply.py: meshes joined, equal positions welded; MeshLab's OBJ reader
  fails an assertion in Debian's build).
- MeshLab-kept: the same with OptimalPlacement off, so that each collapse
  keeps one of its edge's two vertices where it stands, as our simplifier
  does. Measured for deviation only (no renders): it shows how much of
  MeshLab's lead is where it places a merged vertex.

Each peer also writes its unsimplified conversion (the base), against which
its levels' renders are compared, so that what a conversion changes (a
white base colour for an OBJ, lost textures) is not counted as
simplification. Levels are cached in OUT/levels/NAME/peers/PEER/ and reused
for a target within 1 % of the one they were made for.
"""
import json
import os
import shutil
import subprocess

from files import count_triangles, drawn_primitives

HERE = os.path.dirname(os.path.abspath(__file__))
BIN = os.path.join(HERE, "peers", "node_modules", ".bin")
GLTFPACK_FLAGS = ["-sv", "-sp"]  # its best on the tuning part (BENCHMARKS.md)
# Its base and every level: no quantization, and texture coordinates kept
# where no texture uses them (the renders put a checker texture on every
# material; without -kv gltfpack drops such coordinates and renders plain).
GLTFPACK_KEEP = ["-noq", "-kv"]
GLTFPACK_ERRORS = (0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0)
TRANSFORM_ERRORS = (1e-4, 1e-3, 1e-2, 0.1, 1.0)
NAMES = ("gltfpack", "gltf-transform", "MeshLab", "MeshLab-kept")
MESHLAB_FILTER = """<!DOCTYPE FilterScript>
<FilterScript>
 <filter name="Simplification: Quadric Edge Collapse Decimation">
  <Param type="RichInt" value="{target}" name="TargetFaceNum"/>
  <Param type="RichFloat" value="0" name="TargetPerc"/>
  <Param type="RichFloat" value="0.3" name="QualityThr"/>
  <Param type="RichBool" value="false" name="PreserveBoundary"/>
  <Param type="RichFloat" value="1" name="BoundaryWeight"/>
  <Param type="RichBool" value="false" name="PreserveNormal"/>
  <Param type="RichBool" value="false" name="PreserveTopology"/>
  <Param type="RichBool" value="{placement}" name="OptimalPlacement"/>
  <Param type="RichBool" value="false" name="PlanarQuadric"/>
  <Param type="RichFloat" value="0.001" name="PlanarWeight"/>
  <Param type="RichBool" value="false" name="QualityWeight"/>
  <Param type="RichBool" value="true" name="AutoClean"/>
  <Param type="RichBool" value="false" name="Selected"/>
 </filter>
</FilterScript>
"""


def quiet(cmd, timeout=600):
    run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)
    return run.returncode, run.stdout


def blender(script, *args):
    rc, text = quiet(["blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python",
                      os.path.join(HERE, script), "--"] + list(args))
    if rc != 0:
        raise SystemExit(f"{script} {' '.join(args)} failed:\n{text[-2000:]}")


def close_enough(count, target):
    return abs(count - target) <= max(1, 0.01 * target)


def reach(run, target, total, errors):
    """Runs run(ratio, error) -> (triangles, primitives drawn with triangles)
    or None, lifting the error limit until the count is within 10 % of TARGET
    (stopping before a run that drops a primitive), then refining the ratio
    at that limit. Returns (ratio, error, triangles, reached, tries) of the
    closest run; run() keeps the file of the last call, so the closest is
    redone last."""
    best = None
    tries = 0
    full = None
    for error in errors:
        ratio = min(1.0, target / total)
        got = run(ratio, error)
        tries += 1
        if got is None:
            break
        count, prims = got
        if full is None:
            full = prims
        if prims < full:  # a whole primitive went: lifting further only loses more
            break
        if best is None or abs(count - target) < abs(best[2] - target):
            best = (ratio, error, count)
        if count <= 1.1 * target:
            lo, hi = 0.0, 1.0
            for _ in range(7):
                if close_enough(count, target):
                    break
                if count > target:
                    hi = ratio
                else:
                    lo = ratio
                guess = ratio * target / max(count, 1)
                ratio = guess if lo < guess < hi else 0.5 * (lo + hi)
                got = run(ratio, error)
                tries += 1
                if got is None or got[1] < full:
                    hi = ratio if got is not None else hi
                    continue
                count = got[0]
                if abs(count - target) < abs(best[2] - target):
                    best = (ratio, error, count)
            break
    if best is None:
        return None
    got = run(best[0], best[1])
    return best[0], best[1], got[0], abs(got[0] - target) <= 0.1 * target, tries + 1


def node_command(name, src, out, ratio, error):
    """The command with which gltfpack or gltf-transform makes one level."""
    if name == "gltfpack":
        return [os.path.join(BIN, "gltfpack"), "-i", src, "-o", out] + GLTFPACK_KEEP + [
            "-si", f"{ratio:.6f}", "-se", f"{error:g}"] + GLTFPACK_FLAGS
    return [os.path.join(BIN, "gltf-transform"), "simplify", src, out, "--ratio", f"{ratio:.6f}",
            "--error", f"{error:g}"]


def meshlab_filter(target, placement=True):
    """MeshLab's filter script for one level of TARGET faces."""
    return MESHLAB_FILTER.format(target=target, placement="true" if placement else "false")


def node_peer(name, src, folder, targets, total):
    """gltfpack or gltf-transform: base conversion and one file per target."""
    out = os.path.join(folder, "try.glb")

    def run(ratio, error):
        if os.path.exists(out):
            os.remove(out)
        rc, _ = quiet(node_command(name, src, out, ratio, error))
        if rc != 0 or not os.path.exists(out):
            return None
        prims = drawn_primitives(out)
        return sum(prims), sum(1 for p in prims if p > 0)

    base = os.path.join(folder, "base.glb")
    if not os.path.exists(base):
        if name == "gltfpack":
            cmd = [os.path.join(BIN, "gltfpack"), "-i", src, "-o", base] + GLTFPACK_KEEP
        else:
            cmd = [os.path.join(BIN, "gltf-transform"), "copy", src, base]
        rc, text = quiet(cmd)
        if rc != 0:
            raise SystemExit(f"{' '.join(cmd)}: {text[-2000:]}")
    levels = []
    for k, target in enumerate(targets, 1):
        dst = os.path.join(folder, f"lod{k}.glb")
        found = reach(run, target, total, GLTFPACK_ERRORS if name == "gltfpack" else TRANSFORM_ERRORS)
        if found is None:
            raise SystemExit(f"{name} failed on {src}")
        os.replace(out, dst)
        ratio, error, count, reached, tries = found
        flags = GLTFPACK_FLAGS if name == "gltfpack" else []
        setting = " ".join([f"-si {ratio:.4f}", f"-se {error:g}"] + flags) if name == "gltfpack" else \
            f"--ratio {ratio:.4f} --error {error:g}"
        levels.append({"file": dst, "triangles": count, "made_for": target, "setting": setting, "tries": tries,
                       "ratio": ratio, "error": error})
    return base, levels


def meshlab(ply, folder, targets, placement=True):
    script = os.path.join(folder, "filter.mlx")
    out = os.path.join(folder, "try.ply")

    def server(args):
        rc, text = quiet(["xvfb-run", "-a", "meshlabserver"] + args)
        if rc != 0:
            raise SystemExit(f"meshlabserver {' '.join(args)}: {text[-2000:]}")

    base = os.path.join(folder, "base.ply")
    if not os.path.exists(base):
        server(["-i", ply, "-o", base, "-m", "wt"])
    levels = []
    for k, target in enumerate(targets, 1):
        ask, best, tries = target, None, 0
        for _ in range(4):
            with open(script, "w") as f:
                f.write(meshlab_filter(ask, placement))
            server(["-i", ply, "-o", out, "-m", "wt", "-s", script])
            tries += 1
            count = count_triangles(out)
            if best is None or abs(count - target) < abs(best[1] - target):
                best = (ask, count)
                shutil.copyfile(out, os.path.join(folder, f"lod{k}.ply"))
            if close_enough(count, target):
                break
            ask = max(1, ask + target - count)
        levels.append({"file": os.path.join(folder, f"lod{k}.ply"), "triangles": best[1], "made_for": target,
                       "setting": f"TargetFaceNum {best[0]}", "tries": tries, "ask": best[0]})
    return base, levels


def cached(folder, targets, identity):
    """The levels saved in FOLDER for TARGETS, or None. Files made with
    other flags than IDENTITY are removed, to be made again."""
    path = os.path.join(folder, "levels.json")
    if not os.path.exists(path):
        return None
    saved = json.load(open(path))
    if saved.get("identity", "") != identity:
        shutil.rmtree(folder)
        os.makedirs(folder)
        return None
    levels = saved["levels"]
    if len(levels) != len(targets) or any(abs(l["made_for"] - t) > 0.01 * t for l, t in zip(levels, targets)):
        return None
    return saved["base"], levels


def variants(asset, targets, shares, out):
    """One variant per peer, its levels at TARGETS triangles (as drawn)."""
    top = os.path.join(out, "levels", asset["name"], "peers")
    os.makedirs(top, exist_ok=True)
    src = asset["file"]
    total = count_triangles(src)
    glb = src
    if not src.endswith(".glb"):  # gltf-transform reads glTF only
        glb = os.path.join(top, "source.glb")
        if not os.path.exists(glb):
            blender("prepare.py", src, glb)
    result = []
    for name in NAMES:
        folder = os.path.join(top, name)
        os.makedirs(folder, exist_ok=True)
        # What made the cached files: made otherwise, they are made again.
        identity = " ".join(GLTFPACK_KEEP + GLTFPACK_FLAGS) if name == "gltfpack" else ""
        got = cached(folder, targets, identity)
        if got is None:
            if name.startswith("MeshLab"):
                ply = os.path.join(top, "source.ply")
                if not os.path.exists(ply):
                    blender("to_ply.py", src, ply)
                got = meshlab(ply, folder, targets, placement=name == "MeshLab")
            else:
                got = node_peer(name, src if name == "gltfpack" else glb, folder, targets, total)
            json.dump({"base": got[0], "levels": got[1], "identity": identity},
                      open(os.path.join(folder, "levels.json"), "w"), indent=1)
        base, levels = got
        for lv, share in zip(levels, shares):
            lv["target"] = share
        result.append({"label": name, "peer": True, "base": base, "render": name != "MeshLab-kept", "sheet": False,
                       "settings": None, "levels": levels})
    return result
