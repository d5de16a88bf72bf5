#!/usr/bin/env python3
"""Runs the LOD quality benchmark over a prepared corpus; called by scripts/quality.sh.

    run.py --corpus DIR --out DIR --tool-dir DIR [--assets a,b] [--part P] [--no-peers] [--sweep] [--extra SETTINGS]
           [--reposition] [--seams]

For every asset: qelt-lod-mesh at 50 %, 25 % and 10 % with the default
settings (and, with --sweep, a grid of settings), the peers (peers.py) at
the default levels' triangle counts, then measure.py in Blender (surface
deviation, renders, Decimate at the same counts). Writes OUT/results.json
and the tables in OUT/quality.md, per part of the corpus.

SETTINGS: "n=0.5,u=1,s=1,r=0,l=0,k=1,v=1,c=1,e=0.05;..." (normal, uv, skin
weight, regularise, lock border, keep hard edges, keep the source's vertices,
keep UV seams, error limit), each measured with renders like the defaults.
"""
import argparse
import concurrent.futures
import itertools
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from files import count_triangles  # noqa: E402
import peers  # noqa: E402
LODS = (0.5, 0.25, 0.1)
REPOSITION_MODES = ("keep", "update", "weld_keep", "weld_update")
SEAM_MODES = ("keep", "perm", "update", "update_perm", "perm_u4", "update_perm_u4")
# n None: the tool's own normal weight (no --normal-weight given).
DEFAULTS = {"n": None, "u": 1.0, "s": 0.0, "r": 1, "l": 0, "k": 0, "v": 0, "c": 0, "e": 1.0}


def read_corpus(path):
    assets = []
    for line in open(path):
        line = line.strip()
        if line and not line.startswith("#"):
            name, kind, file, skinned, part = line.split("\t")[:5]
            assets.append({"name": name, "kind": kind, "file": file, "skinned": skinned == "yes", "part": part})
    return assets


def label_of(s):
    return "n{n} u{u:g} s{s:g}{r}{l}{k}{v}{e}".format(
        n="·" if s["n"] is None else f"{s['n']:g}", u=s["u"], s=s["s"], r=" reg" if s["r"] else "", l=" lock" if s["l"] else "",
        k=" hard" if s.get("k") else "", v=(" keep" if s.get("v") else "") + (" seams" if s.get("c") else ""),
        e=f" e{s['e']:g}" if s.get("e", 1.0) < 1.0 else "")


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


def make_levels(tool_dir, asset, settings, folder, one_file=False):
    """Levels of ASSET with SETTINGS in FOLDER: files of one level, or
    (ONE_FILE) the one glTF file of every level, each level then picked out
    of it into a file of its own (split_lods.py)."""
    os.makedirs(folder, exist_ok=True)
    cmd = [os.path.join(tool_dir, "qelt-lod-mesh"), "--lods", ",".join(f"{r:g}" for r in LODS),
           "--uv-weight", f"{settings['u']:g}",
           "--skin-weight", f"{settings['s']:g}", "--force", "-o", folder, "-j", "1"]
    if not one_file:
        cmd.append("--separate")
    if settings["n"] is not None:
        cmd += ["--normal-weight", f"{settings['n']:g}"]
    cmd.append("--regularize" if settings["r"] else "--no-regularize")
    if settings["l"]:
        cmd.append("--lock-border")
    if settings.get("k"):
        cmd.append("--keep-hard-edges")
    if settings.get("e", 1.0) < 1.0:
        cmd += ["--error", f"{settings['e']:g}"]
    if settings.get("v"):
        cmd.append("--keep-vertices")
    if settings.get("c"):
        cmd.append("--keep-seams")
    cmd.append(asset["file"])
    start = time.time()
    run = subprocess.run(cmd, capture_output=True, text=True)
    seconds = time.time() - start
    if run.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)}: {run.stderr.strip()}")
    stem, ext = os.path.splitext(os.path.basename(asset["file"]))
    if one_file:
        chain = os.path.join(folder, f"{stem}_lods{ext}")
        subprocess.run([sys.executable, os.path.join(HERE, "split_lods.py"), chain,
                        os.path.join(folder, f"{stem}_lod")], check=True)
        ext = ".glb"
    levels = []
    for k, ratio in enumerate(LODS, 1):
        f = os.path.join(folder, f"{stem}_lod{k}{ext}")
        levels.append({"file": f, "triangles": count_triangles(f), "target": ratio})
    if one_file:
        levels[0]["chain_bytes"] = os.path.getsize(chain)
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


def node_variants(asset, out, script, modes, args, label):
    """Levels of the npm simplifier run by SCRIPT (reposition.mjs, seams.mjs)
    on one joined OBJ of the asset: a variant per mode, and the JSON lines
    the script printed."""
    folder = os.path.join(out, "levels", asset["name"], os.path.splitext(script)[0])
    os.makedirs(folder, exist_ok=True)
    obj = os.path.join(folder, "asset.obj")
    subprocess.run(["blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python",
                    os.path.join(HERE, "to_obj.py"), "--", asset["file"], obj],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run = subprocess.run(["node", os.path.join(HERE, script), obj, folder] + args,
                         check=True, capture_output=True, text=True)
    variants = []
    for mode in modes:
        levels = []
        for k, ratio in enumerate(LODS, 1):
            f = os.path.join(folder, f"{mode}_{k}.obj")
            levels.append({"file": f, "triangles": count_triangles(f), "target": ratio})
        variants.append({"label": label.format(mode.replace("_", " ")), "settings": None, "render": True,
                         "sheet": False, "levels": levels})
    return variants, [json.loads(line) for line in run.stdout.splitlines()]


def run_asset(asset, args, extra):
    """Our levels of one asset (defaults, extra settings, the sweep, the one
    file), the peers', and Blender's measurement of them all."""
    t0 = time.time()
    variants = []
    plan = [(DEFAULTS, True, True)] + [(s, True, False) for s in extra]
    if args.sweep:
        seen = {label_of(DEFAULTS)} | {label_of(s) for s in extra}
        plan += [(s, False, False) for s in sweep_grid(asset["skinned"]) if label_of(s) not in seen]
    tool_seconds = 0.0
    commands = {}
    one_file = None
    for k, (settings, render, sheet) in enumerate(plan):
        folder = os.path.join(args.out, "levels", asset["name"], f"v{k}")
        levels, seconds, cmd = make_levels(args.tool_dir, asset, settings, folder)
        tool_seconds += seconds
        commands[label_of(settings)] = " ".join(cmd)
        variants.append({"label": label_of(settings), "settings": settings, "render": render,
                         "sheet": sheet, "levels": levels})
    # The one glTF file of every level, the default output of a glTF
    # input (OBJ has none).
    if not asset["file"].endswith(".obj") and not args.no_one_file:
        folder = os.path.join(args.out, "levels", asset["name"], "one")
        levels, seconds, cmd = make_levels(args.tool_dir, asset, DEFAULTS, folder, one_file=True)
        commands["one file"] = " ".join(cmd)
        one_file = {"chain_bytes": levels[0].pop("chain_bytes"), "source_bytes": os.path.getsize(asset["file"]),
                    "seconds": seconds}
        variants.append({"label": "one file", "settings": None, "render": True, "sheet": False, "levels": levels})
    printed = {}
    if args.reposition:
        found, _ = node_variants(asset, args.out, "reposition.mjs", REPOSITION_MODES, [f"{r:g}" for r in LODS],
                                 "simplifier {} vertices")
        variants += found
    if args.seams:
        counts = [str(lv["triangles"]) for lv in variants[0]["levels"]]
        found, printed["seams"] = node_variants(asset, args.out, "seams.mjs", SEAM_MODES, counts, "seams {}")
        variants += found
    if not args.no_peers:
        counts = [lv["triangles"] for lv in variants[0]["levels"]]
        variants += peers.variants(asset, counts, LODS, args.out)
    res = measure(asset, variants, args.out, args.samples)
    res.update({"kind": asset["kind"], "skinned": asset["skinned"], "part": asset["part"], "tool_seconds": tool_seconds,
                "wall_seconds": time.time() - t0, "commands": commands, "one_file": one_file, **printed})
    d = res["variants"][0]["levels"]

    def over(a, b):  # a level equal to its source measures 0
        return f"{a / b:.2f}" if b > 0 else "–"
    line = f"quality: {asset['name']:14s} {time.time() - t0:6.1f}s  ours/Blender dev " + \
        " ".join(over(l['deviation']['mean'], l['blender']['deviation']['mean']) for l in d) + \
        "  render " + " ".join(over(l['render']['studio'], l['blender']['render']['studio']) for l in d)
    for v in res["variants"]:
        if v.get("peer"):
            line += f"  /{v['label']} " + " ".join(
                over(a['deviation']['mean'], b['deviation']['mean']) for a, b in zip(d, v["levels"]))
    print(line, flush=True)
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--tool-dir", required=True)
    ap.add_argument("--assets", default="")
    ap.add_argument("--part", default="", help="tuning or held-out: that part of the corpus only")
    ap.add_argument("--no-peers", action="store_true", help="Blender only, not gltfpack, gltf-transform, MeshLab")
    ap.add_argument("--sweep", action="store_true")
    ap.add_argument("--no-one-file", action="store_true", help="files of one level only, not the one glTF file")
    ap.add_argument("--extra", default="")
    ap.add_argument("--samples", type=int, default=20000)
    ap.add_argument("--jobs", type=int, default=1, help="assets measured at once")
    ap.add_argument("--reposition", action="store_true",
                    help="also: the same simplifier keeping vertices vs moving them (reposition.mjs)")
    ap.add_argument("--seams", action="store_true",
                    help="also: the same simplifier keeping vs collapsing across UV seams, at our counts (seams.mjs)")
    args = ap.parse_args()

    assets = read_corpus(os.path.join(args.corpus, "corpus.tsv"))
    if args.assets:
        wanted = args.assets.split(",")
        assets = [a for a in assets if a["name"] in wanted]
    if args.part:
        assets = [a for a in assets if a["part"] == args.part]
    extra = parse_settings(args.extra)
    started = time.time()
    # Assets are independent: several at once, each its own Blender.
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda asset: run_asset(asset, args, extra), assets))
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
