#!/usr/bin/env python3
"""Times a whole chain of three levels (0.5, 0.25, 0.1) made by qelt-lod-mesh
against each peer making the same three levels; called by
scripts/chain_time_bench.sh.

    chain_time.py --corpus DIR --tool-dir DIR --out DIR [--dense FILE] [--runs N] [--assets a,b]

Per asset: our levels once (their triangle counts, as drawn, are every
peer's targets), then each peer brought to those counts as the quality
benchmark brings it (quality/peers.py: gltfpack's and gltf-transform's error
limit lifted and their ratio refined, MeshLab asked again); that search is
not timed. Timed, N rounds, the order of the chains turning each round:

- ours, one file:  qelt-lod-mesh --lods 0.5,0.25,0.1 --force -o DIR SRC   (glTF input)
- ours, separate:  the same with --separate (OBJ input: the only form)
- gltfpack:        three runs, one per level, at the ratio and limit found
- gltf-transform:  three runs of `simplify`, the same way
- MeshLab:         three meshlabserver runs of its quadric edge collapse on
                   the asset's PLY, with DISPLAY on an Xvfb started once
                   for the benchmark (its start is not counted)

Each run is a fresh process, timed from its start until it is reaped: wall
time, and user + system CPU time of it and the processes it waited for
(wait4). A chain's time is the sum of its runs. Figures are medians over
the rounds; the ratio is ours / the fastest peer, by the same measure.
Writes OUT/chain_time.md and OUT/chain_time.json.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "quality"))
import peers  # noqa: E402
from files import count_triangles  # noqa: E402

LODS = (0.5, 0.25, 0.1)
# The corpus's larger characters (quality/ corpus), and the dense one.
ASSETS = ("frankie", "frankie_parts", "bcn", "pirate", "horse")
PEERS = ("gltfpack", "gltf-transform", "MeshLab")


def timed(cmd, env=None):
    """(wall, cpu) seconds of one run of CMD; stops the benchmark when it fails."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    stderr = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    proc.stderr.close()
    if proc.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)}: exit {proc.returncode}: {stderr.decode(errors='replace')[-2000:]}")
    return wall, usage.ru_utime + usage.ru_stime


def start_xvfb():
    """An Xvfb for meshlabserver, on a display it picks: (process, DISPLAY)."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read)
    return proc, ":" + number.decode().strip()


def our_command(tool_dir, src, folder, separate):
    cmd = [os.path.join(tool_dir, "qelt-lod-mesh"), "--lods", ",".join(f"{r:g}" for r in LODS), "--force",
           "-o", folder]
    return cmd + (["--separate"] if separate else []) + [src]


def our_counts(tool_dir, src, folder):
    """Our levels' triangles, as drawn: the peers' targets."""
    os.makedirs(folder, exist_ok=True)
    cmd = our_command(tool_dir, src, folder, True) + ["--json=" + os.path.join(folder, "summary.json")]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    summary = json.load(open(os.path.join(folder, "summary.json")))
    return [level["triangles"] for level in summary["inputs"][0]["levels"]]


def peer_settings(src, work, counts):
    """Each peer's settings for our counts, found once (cached in WORK/peers.json)."""
    path = os.path.join(work, "peers.json")
    if os.path.exists(path):
        saved = json.load(open(path))
        # Counts within 1 % of those the settings were found for keep them.
        if saved["source"] == src and len(saved["counts"]) == len(counts) and all(
                abs(a - b) <= max(1, 0.01 * b) for a, b in zip(counts, saved["counts"])):
            return saved
    total = count_triangles(src)
    glb = src
    if not src.endswith(".glb"):  # gltf-transform reads glTF only
        glb = os.path.join(work, "source.glb")
        peers.blender("prepare.py", src, glb)
    ply = os.path.join(work, "source.ply")
    peers.blender("to_ply.py", src, ply)
    found = {"counts": counts, "source": src, "glb": glb, "ply": ply}
    for name in ("gltfpack", "gltf-transform"):
        folder = os.path.join(work, name)
        os.makedirs(folder, exist_ok=True)
        _, levels = peers.node_peer(name, src if name == "gltfpack" else glb, folder, counts, total)
        found[name] = [{"ratio": lv["ratio"], "error": lv["error"], "triangles": lv["triangles"]} for lv in levels]
    folder = os.path.join(work, "MeshLab")
    os.makedirs(folder, exist_ok=True)
    _, levels = peers.meshlab(ply, folder, counts)
    found["MeshLab"] = [{"ask": lv["ask"], "triangles": lv["triangles"]} for lv in levels]
    json.dump(found, open(path, "w"), indent=1)
    return found


def chains(tool_dir, src, work, settings, display):
    """name -> (commands run one after the other, environment)."""
    out = {}
    ours = os.path.join(work, "ours")
    if not src.endswith(".obj"):
        out["ours, one file"] = ([our_command(tool_dir, src, ours, False)], None)
    out["ours, separate"] = ([our_command(tool_dir, src, ours, True)], None)
    for name in ("gltfpack", "gltf-transform"):
        folder = os.path.join(work, name, "timed")
        os.makedirs(folder, exist_ok=True)
        source = src if name == "gltfpack" else settings["glb"]
        out[name] = ([peers.node_command(name, source, os.path.join(folder, f"lod{k}.glb"), lv["ratio"], lv["error"])
                      for k, lv in enumerate(settings[name], 1)], None)
    folder = os.path.join(work, "MeshLab", "timed")
    os.makedirs(folder, exist_ok=True)
    commands = []
    for k, lv in enumerate(settings["MeshLab"], 1):
        script = os.path.join(folder, f"lod{k}.mlx")
        with open(script, "w") as f:
            f.write(peers.meshlab_filter(lv["ask"]))
        commands.append(["meshlabserver", "-i", settings["ply"], "-o", os.path.join(folder, f"lod{k}.ply"),
                         "-m", "wt", "-s", script])
    out["MeshLab"] = (commands, dict(os.environ, DISPLAY=display))
    return out


def time_asset(name, src, args, display):
    work = os.path.join(args.out, "work", name)
    os.makedirs(work, exist_ok=True)
    counts = our_counts(args.tool_dir, src, os.path.join(work, "counts"))
    settings = peer_settings(src, work, counts)
    runs = chains(args.tool_dir, src, work, settings, display)
    names = list(runs)
    times = {n: [] for n in names}
    for round_ in range(args.runs):
        k = round_ % len(names)
        for n in names[k:] + names[:k]:
            commands, env = runs[n]
            wall = cpu = 0.0
            for cmd in commands:
                w, c = timed(cmd, env)
                wall += w
                cpu += c
            times[n].append((wall, cpu))
    result = {"name": name, "source": src, "triangles": count_triangles(src), "counts": counts,
              "peer_triangles": {p: [lv["triangles"] for lv in settings[p]] for p in PEERS},
              "chains": {}}
    for n in names:
        result["chains"][n] = {
            "commands": [" ".join(c) for c in runs[n][0]],
            "wall": statistics.median(t[0] for t in times[n]),
            "cpu": statistics.median(t[1] for t in times[n]),
            "runs": times[n]}
    line = f"chain_time: {name:14s} {result['triangles']:6d} triangles"
    for n in names:
        c = result["chains"][n]
        line += f"  {n} {c['cpu']:.3f}/{c['wall']:.3f}"
    print(line + "  (CPU/wall s, medians)", flush=True)
    return result


def markdown(results, runs):
    lines = ["Chain of three levels (0.5, 0.25, 0.1): seconds, median of %d rounds (CPU / wall)" % runs, "",
             "| asset | triangles | ours, one file | ours, separate | gltfpack | gltf-transform | MeshLab | "
             "ours / fastest peer, one file (CPU, wall) | separate (CPU, wall) |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in results:
        ch = r["chains"]

        def cell(n):
            return f"{ch[n]['cpu']:.3f} / {ch[n]['wall']:.3f}" if n in ch else "–"

        def ratio(n):
            if n not in ch:
                return "–"
            fastest = {m: min(ch[p][m] for p in PEERS) for m in ("cpu", "wall")}
            who = {m: min(PEERS, key=lambda p: ch[p][m]) for m in ("cpu", "wall")}
            return (f"{ch[n]['cpu'] / fastest['cpu']:.2f} ({who['cpu']}), "
                    f"{ch[n]['wall'] / fastest['wall']:.2f} ({who['wall']})")
        lines.append(f"| {r['name']} | {r['triangles']} | {cell('ours, one file')} | {cell('ours, separate')} | "
                     f"{cell('gltfpack')} | {cell('gltf-transform')} | {cell('MeshLab')} | "
                     f"{ratio('ours, one file')} | {ratio('ours, separate')} |")
    lines += ["", "Commands (one round):", ""]
    for r in results:
        for n, c in r["chains"].items():
            for cmd in c["commands"]:
                lines.append(f"    {r['name']:14s} {n:15s} {cmd}")
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--tool-dir", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--dense", default="", help="a dense character to time as well")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--assets", default="")
    args = ap.parse_args()
    corpus = {}
    for line in open(os.path.join(args.corpus, "corpus.tsv")):
        fields = line.rstrip("\n").split("\t")
        corpus[fields[0]] = fields[2]
    wanted = [(n, corpus[n]) for n in ASSETS]
    if args.dense:
        wanted.append((os.path.splitext(os.path.basename(args.dense))[0], os.path.abspath(args.dense)))
    if args.assets:
        names = args.assets.split(",")
        wanted = [w for w in wanted if w[0] in names]
    xvfb, display = start_xvfb()
    try:
        results = [time_asset(n, src, args, display) for n, src in wanted]
    finally:
        xvfb.terminate()
        xvfb.wait()
    json.dump({"runs": args.runs, "assets": results}, open(os.path.join(args.out, "chain_time.json"), "w"), indent=1)
    text = markdown(results, args.runs)
    open(os.path.join(args.out, "chain_time.md"), "w").write(text)
    print(text)


if __name__ == "__main__":
    main()
