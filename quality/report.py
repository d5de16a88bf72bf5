#!/usr/bin/env python3
"""Markdown tables from the benchmark's results.json.

    report.py build/quality/results.json > quality.md
    report.py --partial CORPUS.tsv RESULT.json...   (per-asset results of an unfinished run)
"""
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


def own_variants(asset):
    """Our settings variants (not the peers')."""
    return [v for v in asset["variants"] if not v.get("peer")]


def peer_levels(asset):
    return {v["label"]: v["levels"] for v in asset["variants"] if v.get("peer")}


def default_levels(asset, reached_only=False, label=None):
    """Our levels with the default settings: files of one level, or the
    variant LABEL ("one file"; none when the asset has no such variant)."""
    if label is None:
        levels = asset["variants"][0]["levels"]
    else:
        levels = next((v["levels"] for v in own_variants(asset) if v["label"] == label), [])
    return [lv for lv in levels if not (reached_only and missed(asset, lv))]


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
    for v in own_variants(asset):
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
    common = set.intersection(*({v["label"] for v in own_variants(a) if v["levels"] and "render" in v["levels"][0]}
                                for a in assets))
    if len(common) < 2:
        return []
    keys = ("dev", "p99", "studio", "flat", "shade")
    rows = {}
    for a in assets:
        for v in own_variants(a):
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


def settings_vs_peers(assets):
    """Each settings variant measured with renders against MeshLab and
    gltfpack: deviation and the three lightings (flat light shows texture
    and silhouette, untextured shows shading), per level and overall."""
    peers = [p for p in ("MeshLab", "gltfpack") if any(p in peer_levels(a) for a in assets)]
    common = set.intersection(*({v["label"] for v in own_variants(a) if v["levels"] and "render" in v["levels"][0]}
                                for a in assets))
    if len(common) < 2 or not peers:
        return []
    keys = ("dev", "studio", "flat", "shade")
    head = "| settings | " + " | ".join(f"{k} vs {p}" for p in peers for k in keys) + " |"
    lines = [head, "|---|" + "---|" * (len(peers) * len(keys))]
    first = assets[0]["variants"][0]["label"]
    for label in [first] + sorted(common - {first}):
        cells = []
        for name in peers:
            per = {k: {l: [] for l in LEVELS} for k in keys}
            for a in assets:
                for ours, theirs in peer_pairs(a, name, None if label == first else label):
                    if ours["target"] not in LEVELS or "render" not in theirs:
                        continue
                    per["dev"][ours["target"]].append(ratio(ours["deviation"]["mean"], theirs["deviation"]["mean"]))
                    for k in keys[1:]:
                        per[k][ours["target"]].append(ratio(ours["render"][k], theirs["render"][k]))
            for k in keys:
                every = [x for l in LEVELS for x in per[k][l]]
                cells.append(" / ".join(fmt(geomean(per[k][l])) for l in LEVELS) + f", **{fmt(geomean(every))}**")
        lines.append(f"| {label} | " + " | ".join(cells) + " |")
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
        by = {v["label"]: v["levels"] for v in own_variants(a)}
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


SEAM_MODES = ("keep", "perm", "update", "update perm", "perm u4", "update perm u4")


def seams_tables(assets):
    """The simplifier keeping UV seams or collapsing across them (seams.mjs):
    ratios to Blender per mode and level, then the seam counts and deviation
    ratio per asset."""
    rows = [("tool (defaults)", None)] + [(m, f"seams {m}") for m in SEAM_MODES] + \
        [("keep 50 %, perm below", ("seams keep", "seams perm")),
         ("update 50 %, update perm below", ("seams update", "seams update perm"))]
    keys = [(key, l) for key in ("dev", "studio", "shade") for l in LEVELS + (None,)]
    lines = ["| mode | levels | " + " | ".join(f"{k} {'all' if l is None else f'{l:g}'}" for k, l in keys) + " |",
             "|---|---:|" + "---:|" * len(keys)]

    def levels_of(a, label):
        by = {v["label"]: v["levels"] for v in own_variants(a)}
        if label is None:
            return by[a["variants"][0]["label"]]
        if isinstance(label, tuple):
            first, rest = by.get(label[0]), by.get(label[1])
            return first[:1] + rest[1:] if first and rest else None
        return by.get(label)

    have = [a for a in assets if any(v["label"] == "seams keep" for v in own_variants(a))]
    for name, label in rows:
        per = {k: [] for k in keys}
        for a in have:
            for own, lv in zip(default_levels(a), levels_of(a, label) or []):
                if missed(a, own):
                    continue
                r = level_ratios(lv)
                for key, l in keys:
                    if l is None or l == lv["target"]:
                        per[(key, l)].append(r.get(key))
        lines.append(f"| {name} | {len(per[('dev', None)])} | " + " | ".join(fmt(geomean(per[k])) for k in keys) + " |")
    if not have:
        return [], []
    counts = ["| asset | triangles | vertices | positions | on a seam | UV islands | parts | " +
              " | ".join(f"dev {m}" for m in ("tool",) + SEAM_MODES) + " | triangles at 10 %: tool / " +
              " / ".join(SEAM_MODES) + " |", "|---|" + "---:|" * (7 + len(SEAM_MODES)) + "---|"]
    for a in have:
        st = a.get("seams", [{}])[0]
        devs = [geomean([level_ratios(lv)["dev"] for lv in levels_of(a, label) or []]) for _, label in rows[:-2]]
        last = [levels_of(a, label)[-1]["triangles"] for _, label in rows[:-2]]
        seam = f"{st['seamPositions']} ({100 * st['seamPositions'] / st['positions']:.0f} %)" if st else "–"
        counts.append(f"| {a['name']} | " + " | ".join(str(st.get(k, "–")) for k in ("triangles", "vertices", "positions")) +
                      f" | {seam} | {st.get('islands', '–')} | {st.get('parts', '–')} | " + " | ".join(fmt(d) for d in devs) + " | " + " / ".join(map(str, last)) + " |")
    return lines, counts


PEERS = ("gltfpack", "gltf-transform", "MeshLab", "MeshLab-kept")
LEVELS = (0.5, 0.25, 0.1)


def peer_pairs(a, name, label=None):
    """(ours, peer) level pairs of asset A that both count: ours within 10 %
    of its target and the peer within 10 % of our count (or 2 triangles,
    for the smallest levels), both as Blender counts them. A peer that did
    not reduce a small asset is left out like one that missed a large one."""
    out = []
    for ours, theirs in zip(default_levels(a, label=label), peer_levels(a).get(name, [])):
        if missed(a, ours):
            continue
        if abs(theirs["imported_triangles"] - ours["imported_triangles"]) > \
                max(0.10 * ours["imported_triangles"], 2):
            continue
        out.append((ours, theirs))
    return out


def versus(a, name, label=None):
    """Per level: {target: (deviation ratio, studio render ratio)} of ours
    (the variant LABEL, see default_levels) against NAME (Blender or a peer)."""
    if name == "Blender":
        return {lv["target"]: (level_ratios(lv)["dev"], level_ratios(lv).get("studio"))
                for lv in default_levels(a, reached_only=True, label=label)}
    return {o["target"]: (ratio(o["deviation"]["mean"], t["deviation"]["mean"]),
                          ratio(o["render"]["studio"], t["render"]["studio"]) if "render" in t else None)
            for o, t in peer_pairs(a, name, label)}


def table_peers(assets, label=None):
    """Ours (the variant LABEL) against each simplifier: geometric means per
    level and overall."""
    names = ["Blender"] + [p for p in PEERS if any(p in peer_levels(a) for a in assets)]
    head = "| ours / | levels | " + " | ".join(f"dev {l:g}" for l in LEVELS) + " | **dev all** | " + \
        " | ".join(f"render {l:g}" for l in LEVELS) + " | **render all** |"
    lines = [head, "|---|---:|" + "---:|" * (2 * len(LEVELS) + 2)]
    for name in names:
        per = {l: ([], []) for l in LEVELS}
        for a in assets:
            for target, (d, r) in versus(a, name, label).items():
                if target in per:
                    per[target][0].append(d)
                    per[target][1].append(r)
        alld = [x for l in LEVELS for x in per[l][0]]
        allr = [x for l in LEVELS for x in per[l][1]]
        lines.append(f"| {name} | {len(alld)} | " + " | ".join(fmt(geomean(per[l][0])) for l in LEVELS) +
                     f" | **{fmt(geomean(alld))}** | " + " | ".join(fmt(geomean(per[l][1])) for l in LEVELS) +
                     f" | **{fmt(geomean(allr))}** |")
    return lines


def table_one_file(assets):
    """The one glTF file of every level: its size against the source file's,
    the time of the whole chain, and ours (one file) / Blender per asset."""
    lines = ["| asset | kind | source bytes | one file bytes | ratio | chain time | dev one file / Blender | "
             "render one file / Blender | dev files of one level / Blender | render files of one level / Blender |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    ratios = []
    for a in assets:
        one = a.get("one_file")
        if not one:
            continue
        size = one["chain_bytes"] / one["source_bytes"]
        ratios.append(size)
        mine, files = versus(a, "Blender", "one file"), versus(a, "Blender")
        cells = [geomean([d for d, _ in mine.values()]), geomean([r for _, r in mine.values()]),
                 geomean([d for d, _ in files.values()]), geomean([r for _, r in files.values()])]
        lines.append(f"| {a['name']} | {a['kind']} | {one['source_bytes']} | {one['chain_bytes']} | {size:.2f} | "
                     f"{one['seconds']:.2f} s | " + " | ".join(fmt(c) for c in cells) + " |")
    if not ratios:
        return []
    lines.append(f"| **all ({len(ratios)} files)** | | | | **{fmt(geomean(ratios))}** (max {max(ratios):.2f}) | | | | | |")
    return lines


def table_peer_assets(assets):
    """Per asset and level: triangles (as Blender counts them), mean deviation
    and studio render difference of ours and of each simplifier."""
    names = [p for p in PEERS if any(p in peer_levels(a) for a in assets)]
    lines = ["| asset | level | triangles ours / Blender / " + " / ".join(names) + " | dev ×1000 ours / Blender / " +
             " / ".join(names) + " | render ours / Blender / " + " / ".join(names) + " |", "|---|---:|---|---|---|"]
    for a in assets:
        peers = peer_levels(a)
        for k, o in enumerate(default_levels(a)):
            ps = [peers[n][k] if n in peers else None for n in names]
            tris = [o["imported_triangles"], o["blender"]["triangles"]] + [p["imported_triangles"] if p else None for p in ps]
            dev = [o["deviation"]["mean"], o["blender"]["deviation"]["mean"]] + [p["deviation"]["mean"] if p else None for p in ps]
            ren = [o["render"]["studio"], o["blender"]["render"]["studio"]] + \
                [p["render"]["studio"] if p and "render" in p else None for p in ps]
            lines.append(f"| {a['name']} | {o['target']:g} | " + " / ".join("–" if t is None else str(t) for t in tris) +
                         " | " + " / ".join("–" if d is None else f"{d * 1e3:.2f}" for d in dev) + " | " +
                         " / ".join("–" if r is None else f"{r:.2f}" for r in ren) + " |")
    return lines


def markdown(summary):
    """One section per part of the corpus (tuning, held-out)."""
    assets = summary["assets"]
    parts = []
    for a in assets:
        if a.get("part", "tuning") not in parts:
            parts.append(a.get("part", "tuning"))
    out = []
    for part in parts:
        group = [a for a in assets if a.get("part", "tuning") == part]
        out += [f"## Part: {part} ({len(group)} assets: {', '.join(a['name'] for a in group)})", ""]
        out += part_markdown(group)
    out += [f"Run time: {summary['seconds'] / 60:.1f} minutes for {len(assets)} assets."]
    return "\n".join(out) + "\n"


def part_markdown(assets):
    out = []
    if any(peer_levels(a) for a in assets):
        out += ["### Ours / each simplifier, geometric means, default settings", "",
                "Mean surface deviation (dev) and studio render difference (render), ours divided by the "
                "other's, at the same triangle counts; a peer's renders are compared with its own "
                "unsimplified conversion. Levels where ours misses its target, or the other's count is over "
                "10 % from ours (as Blender counts), are left out.", ""] + table_peers(assets) + [""]
    if any(a.get("one_file") for a in assets):
        with_one = [a for a in assets if a.get("one_file")]
        if any(peer_levels(a) for a in with_one):
            out += ["### The one glTF file of every level / each simplifier, geometric means", "",
                    "The same measures for the default output of a glTF input, each level picked out of the "
                    "one file (split_lods.py), on the assets that have one (not OBJ).", ""] + \
                table_peers(with_one, "one file") + [""]
        out += ["### The one glTF file: size, time, quality per asset", "",
                "Bytes of NAME_lods.glb (three levels) over the source file's; the whole chain's wall time; "
                "ours / Blender geometric means over the levels, one file and files of one level.", ""] + \
            table_one_file(assets) + [""]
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
    if any(len(own_variants(a)) > 1 for a in assets):
        vlines, _ = variant_table(assets)
        out += ["### Settings compared (deviation ratio ours / Blender, geometric mean over levels)", ""] + vlines + [""]
        bl = best_of_table(assets)
        if bl:
            out += ["### Best of N settings per level (kept by measured deviation)", ""] + bl + [""]
    rt = rendered_table(assets)
    if rt:
        out += ["### Settings measured with renders (ours / Blender, geometric means)", ""] + rt + [""]
    sp = settings_vs_peers(assets)
    if sp:
        out += ["### Settings against MeshLab and gltfpack (ours / the other, 50 / 25 / 10 %, all)", "",
                "flat: textured, flat light (texture and silhouette); shade: untextured (shading).", ""] + sp + [""]
    rl = reposition_table(assets)
    if rl:
        out += ["### Keeping the original vertices vs moving them (same simplifier, ratios to Blender)", ""] + rl + [""]
    st, sc = seams_tables(assets)
    if st:
        out += ["### Keeping UV seams or collapsing across them (same simplifier at our counts, ratios to Blender)", "",
                "tool: qelt-lod-mesh's levels; the rest seams.mjs on one joined OBJ: keep = what the tool does, "
                "perm = permissive (0x20), update = moving vertices, u4 = uv weight 4; the last two rows take "
                "50 % from the first mode and 25 % and 10 % from the second; shade = untextured renders. Levels where the "
                "tool misses its target are left out (all of them count in the table per asset).", ""] + \
            st + ["", "Seam counts (corners welded by material, position and UV) and deviation ratios per asset:", ""] + \
            sc + [""]
    if any(peer_levels(a) for a in assets):
        out += ["### Every level, every simplifier", "",
                "Triangles as Blender counts them; mean deviation in thousandths of the diagonal; render "
                "difference in 8-bit levels (a peer's against its own unsimplified conversion).", ""] + \
            table_peer_assets(assets) + [""]
    return out


def partial(corpus, files):
    kinds = {}
    for line in open(corpus):
        if line.strip() and not line.startswith("#"):
            f = line.rstrip("\n").split("\t")
            kinds[f[0]] = (f[1], f[3] == "yes", f[4])
    assets = []
    for path in files:
        a = json.load(open(path))
        a["kind"], a["skinned"], a["part"] = kinds[a["name"]]
        assets.append(a)
    order = list(kinds)
    assets.sort(key=lambda a: order.index(a["name"]))
    return {"seconds": sum(a["seconds"] for a in assets), "assets": assets}


if __name__ == "__main__":
    if sys.argv[1] == "--partial":
        print(markdown(partial(sys.argv[2], sys.argv[3:])), end="")
    else:
        print(markdown(json.load(open(sys.argv[1]))), end="")
