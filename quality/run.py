#!/usr/bin/env python3
"""Runs the LOD quality benchmark over a prepared corpus; called by scripts/quality.sh.

    run.py --corpus DIR --out DIR --tool-dir DIR [--assets a,b] [--sweep] [--extra SETTINGS]

For every asset: qelt-lod-mesh at 50 %, 25 % and 10 % with the default
settings (and, with --sweep, a grid of settings), then measure.py in Blender
(surface deviation, renders, Decimate at the same counts). Writes
OUT/results.json and the tables in OUT/quality.md.

SETTINGS: "n=0.5,u=1,s=1,r=0,l=0,k=1;..." (normal, uv, skin weight, regularise,
lock border, keep the source's vertices), each measured with renders like the
defaults.
"""
import argparse
import itertools
import json
import math
import os
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LODS = (0.5, 0.25, 0.1)
DEFAULTS = {"n": 0.0, "u": 1.0, "s": 0.0, "r": 1, "l": 0, "k": 0}


def read_corpus(path):
    assets = []
    for line in open(path):
        line = line.strip()
        if line and not line.startswith("#"):
            name, kind, file, skinned = line.split("\t")[:4]
            assets.append({"name": name, "kind": kind, "file": file, "skinned": skinned == "yes"})
    return assets


def label_of(s):
    return "n{n:g} u{u:g} s{s:g}{r}{l}{k}".format(
        n=s["n"], u=s["u"], s=s["s"], r=" reg" if s["r"] else "", l=" lock" if s["l"] else "",
        k=" keep" if s.get("k") else "")


def parse_settings(text):
    out = []
    for part in filter(None, text.split(";")):
        s = dict(DEFAULTS)
        for kv in part.split(","):
            k, v = kv.split("=")
            s[k.strip()] = float(v)
        out.append(s)
    return out


def sweep_grid(skinned):
    grid = []
    for n, u, s, r in itertools.product((0, 0.5), (0, 0.25, 1), (0, 1) if skinned else (1,), (0, 1)):
        grid.append({"n": n, "u": u, "s": s, "r": r, "l": 0})
    return grid


def count_triangles(path):
    """Triangles in an OBJ or binary glTF level, as the file holds them."""
    if path.endswith(".obj"):
        count = 0
        for line in open(path, errors="replace"):
            if line.startswith("f "):
                count += len(line.split()) - 3
        return count
    data = open(path, "rb").read()
    length = struct.unpack_from("<I", data, 12)[0]
    doc = json.loads(data[20:20 + length])
    count = 0
    uses = {}
    for node in doc.get("nodes", []):
        if "mesh" in node:
            uses[node["mesh"]] = uses.get(node["mesh"], 0) + 1
    for m, mesh in enumerate(doc.get("meshes", [])):
        for prim in mesh["primitives"]:
            if prim.get("mode", 4) == 4:
                acc = doc["accessors"][prim["indices"]] if "indices" in prim else \
                    doc["accessors"][prim["attributes"]["POSITION"]]
                count += acc["count"] // 3 * uses.get(m, 0)
    return count


def make_levels(tool_dir, asset, settings, folder):
    os.makedirs(folder, exist_ok=True)
    cmd = [os.path.join(tool_dir, "qelt-lod-mesh"), "--lods", ",".join(f"{r:g}" for r in LODS),
           "--normal-weight", f"{settings['n']:g}", "--uv-weight", f"{settings['u']:g}",
           "--skin-weight", f"{settings['s']:g}", "--separate", "--force", "-o", folder, "-j", "1"]
    cmd.append("--regularize" if settings["r"] else "--no-regularize")
    if settings["l"]:
        cmd.append("--lock-border")
    if settings.get("k"):
        cmd.append("--keep-vertices")
    cmd.append(asset["file"])
    start = time.time()
    run = subprocess.run(cmd, capture_output=True, text=True)
    seconds = time.time() - start
    if run.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)}: {run.stderr.strip()}")
    stem, ext = os.path.splitext(os.path.basename(asset["file"]))
    levels = []
    for k, ratio in enumerate(LODS, 1):
        f = os.path.join(folder, f"{stem}_lod{k}{ext}")
        levels.append({"file": f, "triangles": count_triangles(f), "target": ratio})
    return levels, seconds, cmd


def measure(asset, variants, out, samples):
    job = {"name": asset["name"], "source": asset["file"], "out": os.path.join(out, "renders", asset["name"]),
           "samples": samples, "resolution": 256, "variants": variants}
    job_path = os.path.join(out, "jobs", asset["name"] + ".json")
    os.makedirs(os.path.dirname(job_path), exist_ok=True)
    json.dump(job, open(job_path, "w"), indent=1)
    result_path = os.path.join(out, "jobs", asset["name"] + ".result.json")
    cmd = ["blender", "-b", "--factory-startup", "--python-exit-code", "1",
           "--python", os.path.join(HERE, "measure.py"), "--", job_path, result_path]
    log_path = os.path.join(out, "jobs", asset["name"] + ".log")
    with open(log_path, "w") as log:
        run = subprocess.run(cmd, stdout=log, stderr=subprocess.STDOUT)
    if run.returncode != 0:
        raise SystemExit(f"measuring {asset['name']} failed, see {log_path}")
    return json.load(open(result_path))


def reposition_variants(asset, out):
    folder = os.path.join(out, "levels", asset["name"], "reposition")
    os.makedirs(folder, exist_ok=True)
    obj = os.path.join(folder, "asset.obj")
    subprocess.run(["blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python",
                    os.path.join(HERE, "to_obj.py"), "--", asset["file"], obj],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["node", os.path.join(HERE, "reposition.mjs"), obj, folder] + [f"{r:g}" for r in LODS],
                   check=True, stdout=subprocess.DEVNULL)
    variants = []
    for mode in ("keep", "update", "weld_keep", "weld_update"):
        levels = []
        for k, ratio in enumerate(LODS, 1):
            f = os.path.join(folder, f"{mode}_{k}.obj")
            levels.append({"file": f, "triangles": count_triangles(f), "target": ratio})
        variants.append({"label": f"simplifier {mode.replace('_', ' ')} vertices", "settings": None, "render": True,
                         "sheet": False, "levels": levels})
    return variants


def geomean(values):
    values = [v for v in values if v is not None and v > 0 and math.isfinite(v)]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--tool-dir", required=True)
    ap.add_argument("--assets", default="")
    ap.add_argument("--sweep", action="store_true")
    ap.add_argument("--extra", default="")
    ap.add_argument("--samples", type=int, default=20000)
    ap.add_argument("--reposition", action="store_true",
                    help="also: the same simplifier keeping vertices vs moving them (reposition.mjs)")
    args = ap.parse_args()

    assets = read_corpus(os.path.join(args.corpus, "corpus.tsv"))
    if args.assets:
        wanted = args.assets.split(",")
        assets = [a for a in assets if a["name"] in wanted]
    extra = parse_settings(args.extra)
    results = []
    started = time.time()
    for asset in assets:
        t0 = time.time()
        variants = []
        plan = [(DEFAULTS, True, True)] + [(s, True, False) for s in extra]
        if args.sweep:
            seen = {label_of(DEFAULTS)} | {label_of(s) for s in extra}
            plan += [(s, False, False) for s in sweep_grid(asset["skinned"]) if label_of(s) not in seen]
        tool_seconds = 0.0
        commands = {}
        for k, (settings, render, sheet) in enumerate(plan):
            folder = os.path.join(args.out, "levels", asset["name"], f"v{k}")
            levels, seconds, cmd = make_levels(args.tool_dir, asset, settings, folder)
            tool_seconds += seconds
            commands[label_of(settings)] = " ".join(cmd)
            variants.append({"label": label_of(settings), "settings": settings, "render": render,
                             "sheet": sheet, "levels": levels})
        if args.reposition:
            variants += reposition_variants(asset, args.out)
        res = measure(asset, variants, args.out, args.samples)
        res.update({"kind": asset["kind"], "skinned": asset["skinned"], "tool_seconds": tool_seconds,
                    "wall_seconds": time.time() - t0, "commands": commands})
        results.append(res)
        d = res["variants"][0]["levels"]
        print(f"quality: {asset['name']:14s} {time.time() - t0:6.1f}s  deviation ours/Blender " +
              " ".join(f"{l['deviation']['mean'] / l['blender']['deviation']['mean']:.2f}" for l in d) +
              "  render " + " ".join(f"{l['render']['studio'] / l['blender']['render']['studio']:.2f}" for l in d),
              flush=True)
    summary = {"seconds": time.time() - started, "assets": results}
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(summary, f, indent=1)
    sys.path.insert(0, HERE)
    import report
    text = report.markdown(summary)
    with open(os.path.join(args.out, "quality.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
