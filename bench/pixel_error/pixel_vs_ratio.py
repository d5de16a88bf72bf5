#!/usr/bin/env python3
"""Levels chosen by screen error against fixed ratios, on the quality corpus.

    bench/pixel_error/pixel_vs_ratio.py [--corpus build/quality/corpus] [--tool-dir build/release]
                                        [--pixels 1] [--height 1080] [--max-levels N] [--assets a,b] [--out DIR]

For every asset of the corpus (scripts/quality.sh --prepare makes it),
qelt-lod-mesh writes two chains in its default output (one glTF file for
glTF, a file per level for OBJ): `--pixel-error T` and `--lods 0.5,0.25,0.1`.
Both switch by their own coverage values at T pixels (the share of the
screen's height the asset's bounding diameter D covers; level k is drawn
from c_k = min(1, D T / (e_k H)) down to the next level's, e_k its measured
deviation from the --json summary, as its switch_coverage says), so both
stay within T pixels at every distance. Measured, per chain:

- drawn: the triangles drawn, averaged over camera distances sampled
  log-uniformly between the asset filling the screen's height (coverage 1)
  and 1/64 of it: the integral of the triangles in use over ln(coverage),
  divided by ln 64 (exact: the chain is a step function of coverage);
- stored: the triangles of its levels, the source's left out;
- worst: the largest pixel error it shows over that range, e_k c H / D at
  the top of each level's band (at most T by construction);
- seconds: the run's wall time.

Prints a table per asset, the totals and geometric means of pixel / ratio,
and the command; --out writes the table as markdown too.
"""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

RATIOS = "0.5,0.25,0.1"
LOWEST = 1.0 / 64.0


def read_corpus(path):
    assets = []
    for line in open(path):
        line = line.strip()
        if line and not line.startswith("#"):
            name, _kind, file = line.split("\t")[:3]
            assets.append((name, file))
    return assets


def run_chain(tool_dir, asset, levels_args, folder):
    summary = os.path.join(folder, "summary.json")
    cmd = [os.path.join(tool_dir, "qelt-lod-mesh")] + levels_args + ["--force", "--json=" + summary, "-o", folder, asset]
    start = time.time()
    run = subprocess.run(cmd, capture_output=True, text=True)
    seconds = time.time() - start
    if run.returncode != 0:
        raise SystemExit("%s: %s" % (" ".join(cmd), run.stderr.strip()))
    with open(summary) as f:
        return json.load(f)["inputs"][0], seconds


def chain_figures(report, pixels, height, run_pixels):
    """drawn, stored, worst pixel error and the levels' counts of one chain
    switched at PIXELS; its run placed its switch points at RUN_PIXELS."""
    diameter = report["diameter"]
    source = report["source"]["triangles"]
    levels = report["levels"]
    # Where each level starts: its own coverage, never above the one before.
    starts, previous = [], 1.0
    for level in levels:
        e = level["error_units"]
        c = 1.0 if e <= 0 else min(1.0, diameter * pixels / (e * height))
        previous = min(previous, c)
        starts.append(previous)
        if run_pixels == pixels and abs(previous - level["switch_coverage"]) > 1e-6 * max(previous, 1e-12):
            raise SystemExit("switch_coverage %g of level %d is not %g" % (level["switch_coverage"], level["level"], previous))
    # Bands of ln(coverage) from 0 (coverage 1) down to ln(1/64).
    bounds = [0.0] + [math.log(max(c, LOWEST)) for c in starts] + [math.log(LOWEST)]
    counts = [source] + [level["triangles"] for level in levels]
    deviations = [0.0] + [level["error_units"] for level in levels]
    drawn, worst = 0.0, 0.0
    for k, count in enumerate(counts):
        top, bottom = bounds[k], bounds[k + 1]
        if top <= bottom:
            continue  # never drawn in the range
        drawn += count * (top - bottom)
        worst = max(worst, deviations[k] * math.exp(top) * height / diameter)
    drawn /= -math.log(LOWEST)
    stored = sum(level["triangles"] for level in levels)
    return {"drawn": drawn, "stored": stored, "worst": worst, "counts": counts[1:], "source": source}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", default="build/quality/corpus")
    ap.add_argument("--tool-dir", default="build/release")
    ap.add_argument("--pixels", type=float, default=1.0)
    ap.add_argument("--height", type=float, default=1080.0)
    ap.add_argument("--max-levels", default="", help="passed to the pixel chain's run")
    ap.add_argument("--assets", default="")
    ap.add_argument("--out", default="")
    args = ap.parse_args()
    wanted = set(filter(None, args.assets.split(",")))
    assets = [a for a in read_corpus(os.path.join(args.corpus, "corpus.tsv")) if not wanted or a[0] in wanted]
    pixel_args = ["--pixel-error", "%g" % args.pixels, "--screen-height", "%g" % args.height]
    if args.max_levels:
        pixel_args += ["--max-levels", args.max_levels]
    ratio_args = ["--lods", RATIOS, "--screen-height", "%g" % args.height]
    scratch = tempfile.mkdtemp(prefix="pixel_bench.")
    rows = []
    try:
        for name, file in assets:
            pixel, pixel_s = run_chain(args.tool_dir, file, pixel_args, os.path.join(scratch, name, "pixel"))
            ratio, ratio_s = run_chain(args.tool_dir, file, ratio_args, os.path.join(scratch, name, "ratio"))
            p = chain_figures(pixel, args.pixels, args.height, args.pixels)
            # The ratio chain's run placed its switch points at 1 pixel.
            r = chain_figures(ratio, args.pixels, args.height, 1.0)
            p["seconds"], r["seconds"] = pixel_s, ratio_s
            rows.append((name, p, r))
            print("%s done" % name, file=sys.stderr)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    lines = ["| asset | source | pixel levels | drawn pixel / ratio | stored pixel / ratio | worst px pixel / ratio | seconds pixel / ratio |",
             "|---|---:|---|---:|---:|---:|---:|"]
    drawn_ratios, stored_ratios = [], []
    totals = [0.0, 0.0, 0, 0]
    for name, p, r in rows:
        drawn_ratios.append(p["drawn"] / r["drawn"])
        stored_ratios.append(p["stored"] / r["stored"])
        totals[0] += p["drawn"]
        totals[1] += r["drawn"]
        totals[2] += p["stored"]
        totals[3] += r["stored"]
        lines.append("| %s | %d | %s | %.0f / %.0f (%.2f) | %d / %d (%.2f) | %.2f / %.2f | %.1f / %.1f |" % (
            name, p["source"], " ".join(str(c) for c in p["counts"]), p["drawn"], r["drawn"], drawn_ratios[-1],
            p["stored"], r["stored"], stored_ratios[-1], p["worst"], r["worst"], p["seconds"], r["seconds"]))
    geo = lambda xs: math.exp(sum(math.log(x) for x in xs) / len(xs))
    lines.append("| all %d: total, geometric mean of pixel / ratio | | | %.0f / %.0f (%.2f) | %d / %d (%.2f) | | |" % (
        len(rows), totals[0], totals[1], geo(drawn_ratios), totals[2], totals[3], geo(stored_ratios)))
    command = "bench/pixel_error/pixel_vs_ratio.py " + " ".join(sys.argv[1:])
    text = "\n".join(lines) + "\n\n" + "pixel: %s; ratio: --lods %s, switched at %g px\n" % (
        " ".join(pixel_args), RATIOS, args.pixels) + "command: " + command.strip() + "\n"
    print(text)
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        with open(os.path.join(args.out, "pixel_vs_ratio.md"), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
