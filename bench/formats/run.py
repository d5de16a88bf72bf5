# Runs the per-format fidelity benchmark over the corpus that
# scripts/formats_bench.sh prepared, and writes OUT/formats.md (tables),
# OUT/results.json and OUT/renders/ (side-by-side PNGs: Blender's import of
# the source | of our finest level | differing pixels in red).
#   python3 run.py --corpus build/formats-corpus --out build/formats --tools build/release
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from assimp_counts import assimp_counts  # noqa: E402
from compare import difference  # noqa: E402
from glb_counts import glb_counts  # noqa: E402
from headers import iqm_counts, md2_counts, md3_counts  # noqa: E402

LODS = "0.5,0.25,0.1"
FRACTIONS = "0,0.4,0.8"  # of the animation's length: the three posed times
VIEWS = ("front", "side")
KEYS = ("triangles", "joints", "animations", "morph_targets")
HEADERS = {"iqm": iqm_counts, "md2": md2_counts, "md3": md3_counts}


def blender(script, *args):
    run = subprocess.run(["blender", "-b", "--factory-startup", "--python", os.path.join(HERE, script), "--"] +
                         [str(a) for a in args], capture_output=True, text=True)
    for line in run.stdout.splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[7:])
    errors = [l for l in (run.stdout + run.stderr).splitlines() if "Error" in l or "rror:" in l]
    raise RuntimeError(errors[-1].strip() if errors else f"Blender exited {run.returncode}")


def source_counts(fmt, path, render):
    """What an independent reader finds in the file, and which one."""
    if fmt in HEADERS:
        return HEADERS[fmt](path), "file header"
    if fmt == "glb":
        counts = glb_counts(path)
        counts["note"] = ""
        return counts, "glTF JSON"
    try:
        counts, by = assimp_counts(path), "assimp"
    except RuntimeError as e:
        if not render:
            raise
        counts, by = {"joints": render["bones"], "note": f"assimp: {e}"}, "Blender"
    if render:  # Blender's import: triangles, shape keys; assimp's joints and animations
        counts["triangles"] = render["frames"][0]["triangles"]
        counts["morph_targets"] = render["shape_keys"]
        counts.setdefault("animations", render["actions"])
        by = "Blender + assimp" if by == "assimp" else by
    return counts, by


def run_tool(tools, path, out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    run = subprocess.run([os.path.join(tools, "qelt-lod-mesh"), "--lods", LODS, "-o", out_dir, path],
                         capture_output=True, text=True)
    lines = [l for l in run.stderr.splitlines() if l.startswith("qelt-")]
    error = next((l for l in lines if "note:" not in l), lines[-1] if lines and run.returncode else "")
    found = glob.glob(os.path.join(out_dir, "*_lods.glb"))
    return run.returncode, error, found[0] if found else None


def render_source(source, prefix):
    return blender("render.py", source, prefix, "--fractions", FRACTIONS)


def posed(src, src_prefix, ours, prefix):
    """Our LOD0 shot as the source render src was (its times, its camera),
    and the two compared; the side-by-side pictures go to PREFIX_T_VIEW.png."""
    out = blender("render.py", ours, prefix + "_ours", "--seconds", ",".join(str(s) for s in src["seconds"]),
                  "--camera", ",".join(str(c) for c in src["camera"]), "--lod0")
    size = src["camera"][3] / 1.1
    bounds = max(abs(a[k][i] - b[k][i]) / size for a, b in zip(src["frames"], out["frames"])
                 for k in ("min", "max") for i in range(3))
    pixels = [difference(f"{src_prefix}_{t}_{v}.png", f"{prefix}_ours_{t}_{v}.png", f"{prefix}_{t}_{v}.png")
              for t in range(len(src["seconds"])) for v in VIEWS]
    for t in range(len(src["seconds"])):
        for v in VIEWS:
            os.remove(f"{prefix}_ours_{t}_{v}.png")
    return {"seconds": src["seconds"], "bounds": bounds, "pixels_max": max(pixels),
            "pixels_mean": sum(pixels) / len(pixels), "source_render": src, "ours_render": out}


def remove_renders(prefix):
    for t in range(len(FRACTIONS.split(","))):
        for v in VIEWS:
            os.remove(f"{prefix}_{t}_{v}.png")


def read_cost(tools, path, runs=5):
    """Median wall time and the peak resident memory of qelt-scene-read;
    memory by /usr/bin/time: a child of this Python process would count the
    interpreter's own pages, copied at the fork, in its peak."""
    times, peak, status = [], 0, 0
    for _ in range(runs):
        with open(os.devnull, "wb") as sink:
            start = time.perf_counter()
            run = subprocess.run(["/usr/bin/time", "-f", "%M %x", os.path.join(tools, "qelt-scene-read"), path],
                                 stdout=sink, stderr=subprocess.PIPE, text=True)
            times.append(time.perf_counter() - start)
        kib, code = run.stderr.strip().splitlines()[-1].split()
        peak = max(peak, int(kib))
        status = status or int(code)
    return sorted(times)[len(times) // 2], peak, status


def fmt_pair(src, ours):
    return f"{src} / {ours}" + ("" if ours >= src else " ✗")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--only", default="", help="entries whose name contains this text")
    parser.add_argument("--report-only", action="store_true", help="the tables again from OUT/results.json")
    args = parser.parse_args()
    if args.report_only:
        with open(os.path.join(args.out, "results.json")) as f:
            saved = json.load(f)
        with open(os.path.join(args.out, "formats.md"), "w") as f:
            f.write(report(saved["entries"], saved["reading"]))
        return
    # The programs copied aside: other builds in the same tree may replace
    # them while this runs. qelt-lod-mesh finds the other two beside it.
    tools = os.path.join(args.out, "tools")
    os.makedirs(tools, exist_ok=True)
    for program in ("qelt-lod-mesh", "qelt-scene-read", "qelt-character-lod"):
        shutil.copy2(os.path.join(args.tools, program), tools)
    args.tools = tools
    renders = os.path.join(args.out, "renders")
    shutil.rmtree(renders, ignore_errors=True)
    os.makedirs(renders)
    with open(os.path.join(args.corpus, "corpus.tsv")) as f:
        corpus = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    corpus = [c for c in corpus if args.only in c[0]]
    with open(os.path.join(args.corpus, "growth.tsv")) as f:
        growth = [line.rstrip("\n").split("\t") for line in f if line.strip()] if not args.only else []

    results = []
    for name, fmt, path, origin, scene in corpus:
        row = {"name": name, "format": fmt, "file": os.path.basename(path), "origin": origin, "path": path,
               "scene": scene}
        results.append(row)
        print(f"formats: {name}", flush=True)
        rc, error, lods = run_tool(args.tools, path, os.path.join(args.out, "lods", name))
        row["status"], row["error"] = rc, error
        render = None
        if fmt in ("fbx", "dae", "glb") and lods:
            prefix = os.path.join(renders, name)
            try:
                render = render_source(path, prefix + "_src")
                row["posed"] = posed(render, prefix + "_src", lods, prefix)
                remove_renders(prefix + "_src")
            except RuntimeError as e:
                row["posed_error"] = str(e)
        try:
            row["source"], row["source_by"] = source_counts(fmt, path, render)
        except (RuntimeError, ValueError) as e:
            row["source"], row["source_by"] = None, f"unreadable: {e}"
        row["ours"] = glb_counts(lods) if lods else None
        row["lods"] = lods
        src, ours = row["source"], row["ours"]
        row["kept"] = bool(src and ours and all(ours[k] >= src[k] for k in KEYS))

    # The same levels against the scene the file was exported from (the
    # author's .blend, or the glTF standing for an imported scene): a
    # reference that does not lean on Blender's import of FBX or Collada.
    scenes = {}
    for r in results:
        if r["scene"] == "-" or not r.get("posed") or (r["format"] == "glb" and r["scene"] == r["path"]):
            continue
        ref = scenes.setdefault(r["scene"], {"prefix": os.path.join(renders, f"scene{len(scenes)}")})
        try:
            if "render" not in ref:
                ref["render"] = render_source(r["scene"], ref["prefix"])
            r["posed_vs_scene"] = posed(ref["render"], ref["prefix"], r["lods"],
                                        os.path.join(renders, "vs_scene_" + r["name"]))
            if r["format"] != "glb":  # Blender's own import held to the same scene
                r["blender_vs_scene"] = posed(ref["render"], ref["prefix"], r["path"],
                                              os.path.join(renders, "blender_vs_scene_" + r["name"]))
        except RuntimeError as e:
            r["posed_vs_scene_error"] = str(e)

    costs = []
    for family, small, large in growth:
        print(f"formats: reading {family}", flush=True)
        t1, m1, s1 = read_cost(args.tools, small)
        t10, m10, s10 = read_cost(args.tools, large)
        costs.append({"family": family, "file": os.path.basename(small), "large": os.path.basename(large),
                      "bytes": os.path.getsize(small), "large_bytes": os.path.getsize(large), "time": t1,
                      "peak_kib": m1, "large_time": t10, "large_peak_kib": m10, "status": s1 or s10})

    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump({"entries": results, "reading": costs}, f, indent=1)
    with open(os.path.join(args.out, "formats.md"), "w") as f:
        f.write(report(results, costs))
    print(report(results, costs))


def report(results, costs):
    lines = ["### Counts: source / ours", "",
             "Source: what an independent reader finds in the file (assimp's own tool without post-processing; "
             "for FBX and Collada, triangles and shape keys by Blender's import, joints and animations by assimp; "
             "for IQM, MD2 and MD3 the file's headers; for MD5 and IQM the animation files beside it counted "
             "too). Ours: LOD0 of `NAME_lods.glb` from `qelt-lod-mesh --lods " + LODS + "`. Joints are those that "
             "weigh vertices; each MD2 or MD3 frame past the first is a morph target.", "",
             "| entry | format | counted by | triangles | joints | animations | morph targets | all kept |",
             "| --- | --- | --- | ---: | ---: | ---: | ---: | --- |"]
    for r in results:
        s, o = r["source"], r["ours"]
        by = r["source_by"] if s else "assimp fails too"
        cells = [fmt_pair(s[k], o[k]) if s and o else "–" for k in KEYS]
        kept = "yes" if r["kept"] else ("**no: reader failed**" if r["status"] else "**no**")
        lines.append(f"| {r['name']} | {r['format'].upper()} | {by} | " + " | ".join(cells) + f" | {kept} |")
    lines += ["", "Corpus:", "", "| entry | file | from |", "| --- | --- | --- |"]
    lines += [f"| {r['name']} | {r['file']} | {r['origin']} |" for r in results]
    notes = [f"- {r['name']}: {r['source']['note']}" for r in results if r["source"] and r["source"].get("note")]
    if notes:
        lines += ["", "Notes on the sources:", ""] + notes
    failed = [r for r in results if r["status"]]
    if failed:
        lines += ["", "Reader failures (exit status, the error line):", ""]
        lines += [f"- {r['name']}: {r['file']} ({r['format'].upper()}): status {r['status']}: "
                  f"`{r['error'].replace(r['path'], r['file'])}`" for r in failed]
    lines += ["", "### Posed: Blender's import of the source vs of our LOD0", "",
              "Three times (0, 40 %, 80 % of the animation), front and side, 256 px, flat grey; pixels that "
              "differ (coverage, or grey level by more than 24/255) as a share of the pixels either covers; "
              "bounds as the largest gap of a box corner, in units of the source's largest extent.", "",
              "Against Blender's import of the file itself, and against the scene the file was exported from, "
              "shot with its own camera (the author's .blend for maidroid; for the characters Blender imported "
              "from glTF, its glTF export of that scene): a reference that does not lean on Blender's FBX or "
              "Collada import, and that shows what each exporter lost. The last columns are the yardstick: the "
              "glTF's own round trip through qelt-lod-mesh.", "",
              "| character | format | bounds gap | pixels differing, mean | max | vs the scene, mean | max "
              "| Blender's import vs the scene, mean | glTF round trip, mean | max |",
              "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"]
    by_name = {r["name"]: r for r in results}
    for r in results:
        if r["format"] not in ("fbx", "dae", "glb"):
            continue
        character = r["name"].split("_", 1)[1]
        yard = by_name.get("glb_" + character, {}).get("posed")
        p = r.get("posed")
        if not p:
            why = (r.get("posed_error") or r["error"] or "no output").replace(r["path"], r["file"])
            lines.append(f"| {character} | {r['format'].upper()} | – | failed: {why} | | | | | | |")
            continue

        def pair(q):
            return f"{100 * q['pixels_mean']:.2f} % | {100 * q['pixels_max']:.2f} %" if q else "– | –"
        vs, own = r.get("posed_vs_scene"), r.get("blender_vs_scene")
        own = f"{100 * own['pixels_mean']:.2f} %" if own else "–"
        lines.append(f"| {character} | {r['format'].upper()} | {100 * p['bounds']:.2f} % | {pair(p)} | {pair(vs)} | "
                     f"{own} | {pair(yard)} |")
    lines += ["", "### Reading time and memory: qelt-scene-read on a file and on one 10x larger", "",
              "Median wall time of 5 runs; peak resident memory of the process (/usr/bin/time).", "",
              "| format | file | size | time | peak | 10x size | 10x time | 10x peak | time ratio | memory ratio |",
              "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |"]
    for c in costs:
        status = "" if not c["status"] else " (failed)"
        lines.append(f"| {c['family']} | {c['file']}{status} | {c['bytes'] / 1e6:.2f} MB | {1000 * c['time']:.0f} ms | "
                     f"{c['peak_kib'] / 1024:.0f} MiB | {c['large_bytes'] / 1e6:.1f} MB | "
                     f"{1000 * c['large_time']:.0f} ms | {c['large_peak_kib'] / 1024:.0f} MiB | "
                     f"{c['large_time'] / c['time']:.1f} | {c['large_peak_kib'] / c['peak_kib']:.1f} |")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    main()
