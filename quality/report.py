#!/usr/bin/env python3
"""Markdown tables from the benchmark's results.json.

    report.py build/quality/results.json > quality.md
    report.py --partial CORPUS.tsv RESULT.json...   (per-asset results of an unfinished run)
"""
import itertools
import json
import math
import sys


def geomean(values):
    values = [v for v in values if v is not None and math.isfinite(v) and v > 0]
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def ratio(a, b):
    return a / b if b > 0 else float("nan")


def level_ratios(level):
    out = {"dev": ratio(level["deviation"]["mean"], level["blender"]["deviation"]["mean"]),
           "p99": ratio(level["deviation"]["p99"], level["blender"]["deviation"]["p99"])}
    if "render" in level:
        for lighting in ("studio", "flat", "shade"):
            out[lighting] = ratio(level["render"][lighting], level["blender"]["render"][lighting])
    return out


def fmt(v, digits=2):
    return "–" if v is None or not math.isfinite(v) else f"{v:.{digits}f}"


def missed(asset, level):
    """True when a level of 100 triangles or more is over 10 % off its target."""
    target = round(level["target"] * asset["source_triangles"])
    return target >= 100 and abs(level["triangles"] - target) > 0.10 * target


def default_levels(asset, reached_only=False):
    return [lv for lv in asset["variants"][0]["levels"] if not (reached_only and missed(asset, lv))]


def table_levels(assets):
    lines = ["| asset | kind | level | target | ours | Blender | dev mean ours | dev mean Blender | ratio | "
             "p99 ours | p99 Blender | ratio | render ours | render Blender | ratio | flat | shade |",
             "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    notes = []
    for a in assets:
        for lv in default_levels(a):
            target = round(lv["target"] * a["source_triangles"])
            r = level_ratios(lv)
            miss = abs(lv["triangles"] - target) / target
            mark = "" if target < 100 or miss <= 0.10 else " ⚠"
            if mark:
                notes.append(f"{a['name']} at {lv['target']:g}: {lv['triangles']} triangles for {target}")
            lines.append(
                f"| {a['name']} | {a['kind']} | {lv['target']:g} | {target} | {lv['triangles']}{mark} | "
                f"{lv['blender']['triangles']} | {lv['deviation']['mean'] * 1e3:.3f} | "
                f"{lv['blender']['deviation']['mean'] * 1e3:.3f} | {fmt(r['dev'])} | "
                f"{lv['deviation']['p99'] * 1e3:.2f} | {lv['blender']['deviation']['p99'] * 1e3:.2f} | {fmt(r['p99'])} | "
                f"{lv['render']['studio']:.2f} | {lv['blender']['render']['studio']:.2f} | {fmt(r['studio'])} | "
                f"{fmt(r['flat'])} | {fmt(r['shade'])} |")
    return lines, notes


def table_geomeans(assets):
    keys = ("dev", "p99", "studio", "flat", "shade")
    lines = ["| asset | kind | triangles | dev mean | dev p99 | render studio | render flat | render shade |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    everything = {k: [] for k in keys}
    by_kind = {}
    by_level = {}
    for a in assets:
        levels = default_levels(a, reached_only=True)
        if not levels:
            lines.append(f"| {a['name']} | {a['kind']} | {a['source_triangles']} | no level reached its target |||||")
            continue
        rs = [level_ratios(lv) for lv in levels]
        for r, lv in zip(rs, levels):
            for k in keys:
                everything[k].append(r[k])
                by_kind.setdefault(a["kind"], {q: [] for q in keys})[k].append(r[k])
                by_level.setdefault(lv["target"], {q: [] for q in keys})[k].append(r[k])
        lines.append(f"| {a['name']} | {a['kind']} | {a['source_triangles']} | " +
                     " | ".join(fmt(geomean([r[k] for r in rs])) for k in keys) + " |")
    for name, group in sorted(by_kind.items()):
        lines.append(f"| **{name}** | | | " + " | ".join(fmt(geomean(group[k])) for k in keys) + " |")
    for lvl, group in sorted(by_level.items(), reverse=True):
        lines.append(f"| **level {lvl:g}** | | | " + " | ".join(fmt(geomean(group[k])) for k in keys) + " |")
    lines.append(f"| **all ({len(everything['dev'])} levels)** | | | " +
                 " | ".join(f"**{fmt(geomean(everything[k]))}**" for k in keys) + " |")
    return lines


def variants_of(asset):
    """(label, levels) of every settings variant; for assets without a skin
    the skin weight changes nothing, so their levels count for every skin
    weight of the sweep."""
    out = []
    for v in asset["variants"]:
        st = v.get("settings")
        if st and not asset.get("skinned"):
            for sw in (0, 0.25, 1):
                out.append((v["label"].replace(f" s{st['s']:g}", f" s{sw:g}"), v["levels"]))
        else:
            out.append((v["label"], v["levels"]))
    return out


def variant_table(assets):
    """Every settings variant: geometric mean over the levels of the
    deviation ratio, per kind of asset and over all."""
    kinds = sorted({a["kind"] for a in assets})
    scores = {}
    for a in assets:
        for label, levels in variants_of(a):
            for lv in levels:
                if missed(a, lv):
                    continue
                r = level_ratios(lv)
                scores.setdefault(label, {}).setdefault(a["kind"], []).append(r["dev"])
    common = set.intersection(*({l for l, _ in variants_of(a)} for a in assets))
    rows = []
    for label, per in scores.items():
        if label not in common:  # compare settings on the same levels only
            continue
        allv = [x for k in kinds for x in per.get(k, [])]
        rows.append((geomean(allv), label, per, len(allv)))
    rows.sort()
    lines = ["| settings | levels | all | " + " | ".join(kinds) + " |",
             "|---|---:|---:|" + "---:|" * len(kinds)]
    for g, label, per, count in rows:
        lines.append(f"| {label} | {count} | {fmt(g)} | " + " | ".join(fmt(geomean(per.get(k, []))) for k in kinds) + " |")
    return lines, rows


def rendered_table(assets):
    """Variants measured with renders: every ratio, geometric mean over the
    levels of the assets that have them all."""
    common = set.intersection(*({v["label"] for v in a["variants"] if v["levels"] and "render" in v["levels"][0]}
                                for a in assets))
    if len(common) < 2:
        return []
    keys = ("dev", "p99", "studio", "flat", "shade")
    rows = {}
    for a in assets:
        for v in a["variants"]:
            if v["label"] in common:
                for lv in v["levels"]:
                    if missed(a, lv):
                        continue
                    r = level_ratios(lv)
                    d = rows.setdefault(v["label"], {k: [] for k in keys})
                    for k in keys:
                        d[k].append(r[k])
    lines = ["| settings | levels | dev mean | dev p99 | render studio | render flat | render shade |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for label, d in sorted(rows.items(), key=lambda item: geomean(item[1]["studio"])):
        lines.append(f"| {label} | {len(d['dev'])} | " + " | ".join(fmt(geomean(d[k])) for k in keys) + " |")
    return lines


def best_of(assets, labels):
    """Geometric mean of the deviation ratio when each level keeps the best of LABELS."""
    vals = []
    for a in assets:
        by = dict(variants_of(a))
        for k in range(len(a["variants"][0]["levels"])):
            cands = [level_ratios(by[l][k])["dev"] for l in labels if l in by and not missed(a, by[l][k])]
            if cands:
                vals.append(min(cands))
    return geomean(vals), len(vals)


def best_of_table(assets):
    common = set.intersection(*({l for l, _ in variants_of(a)} for a in assets))
    labels = sorted(l for l in common if not l.startswith("simplifier"))
    if len(labels) < 3:
        return []
    lines = ["| search | settings tried per level | dev mean ours/Blender (geometric mean) |", "|---|---|---:|"]
    default = assets[0]["variants"][0]["label"]
    g, n = best_of(assets, [default])
    lines.append(f"| defaults | {default} | {fmt(g)} |")
    chosen = []
    for size in (1, 2, 3, 4, 6):
        if size >= len(labels):
            break
        # Greedy: add the setting that lowers the best-of geometric mean most.
        while len(chosen) < size:
            best = min((best_of(assets, chosen + [l])[0], l) for l in labels if l not in chosen)
            chosen.append(best[1])
        g, n = best_of(assets, chosen)
        lines.append(f"| best of {size} (greedy) | {'; '.join(chosen)} | {fmt(g)} |")
    g, n = best_of(assets, labels)
    lines.append(f"| best of all {len(labels)} (oracle) | every setting of the sweep | {fmt(g)} |")
    return lines


def reposition_table(assets):
    modes = ("keep", "update", "weld keep", "weld update")
    cols = [(m, key) for key in ("dev", "p99", "studio") for m in modes]
    lines = ["| asset | " + " | ".join(f"{key} {m}" for m, key in cols) + " |",
             "|---|" + "---:|" * len(cols)]
    acc = {c: [] for c in cols}
    for a in assets:
        by = {v["label"]: v["levels"] for v in a["variants"]}
        if "simplifier keep vertices" not in by:
            continue
        rs = {m: [level_ratios(l) for l in by.get(f"simplifier {m} vertices", [])] for m in modes}
        vals = []
        for m, key in cols:
            acc[(m, key)] += [r[key] for r in rs[m]]
            vals.append(geomean([r[key] for r in rs[m]]))
        lines.append(f"| {a['name']} | " + " | ".join(fmt(v) for v in vals) + " |")
    if len(lines) == 2:
        return []
    lines.append("| **all** | " + " | ".join(f"**{fmt(geomean(acc[c]))}**" for c in cols) + " |")
    return lines


def markdown(summary):
    assets = summary["assets"]
    out = []
    lines, notes = table_levels(assets)
    out += ["### Every level, default settings", "",
            "Deviation in thousandths of the source's bounding-box diagonal (two-way, mean and 99th percentile); "
            "render: mean absolute difference from the source's renders in 8-bit levels (six views, textured, "
            "studio light); ratio = ours / Blender; flat and shade are the same ratio with flat light and "
            "untextured.", ""] + lines + [""]
    if notes:
        out += ["Levels of 100 triangles or more that miss their target by more than 10 % (⚠; left out of the "
                "geometric means below, Blender then decimated to our count): " + "; ".join(notes) + ".", ""]
    out += ["### Ours / Blender, geometric means, default settings", ""] + table_geomeans(assets) + [""]
    if any(len(a["variants"]) > 1 for a in assets):
        vlines, _ = variant_table(assets)
        out += ["### Settings compared (deviation ratio ours / Blender, geometric mean over levels)", ""] + vlines + [""]
        bl = best_of_table(assets)
        if bl:
            out += ["### Best of N settings per level (kept by measured deviation)", ""] + bl + [""]
    rt = rendered_table(assets)
    if rt:
        out += ["### Settings measured with renders (ours / Blender, geometric means)", ""] + rt + [""]
    rl = reposition_table(assets)
    if rl:
        out += ["### Keeping the original vertices vs moving them (same simplifier, ratios to Blender)", ""] + rl + [""]
    out += [f"Run time: {summary['seconds'] / 60:.1f} minutes for {len(assets)} assets."]
    return "\n".join(out) + "\n"


def partial(corpus, files):
    kinds = {}
    for line in open(corpus):
        if line.strip() and not line.startswith("#"):
            f = line.rstrip("\n").split("\t")
            kinds[f[0]] = (f[1], f[3] == "yes")
    assets = []
    for path in files:
        a = json.load(open(path))
        a["kind"], a["skinned"] = kinds[a["name"]]
        assets.append(a)
    order = list(kinds)
    assets.sort(key=lambda a: order.index(a["name"]))
    return {"seconds": sum(a["seconds"] for a in assets), "assets": assets}


if __name__ == "__main__":
    if sys.argv[1] == "--partial":
        print(markdown(partial(sys.argv[2], sys.argv[3:])), end="")
    else:
        print(markdown(json.load(open(sys.argv[1]))), end="")
