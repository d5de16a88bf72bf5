#!/usr/bin/env bash
# qelt-lod-mesh over a folder of small characters (the pirate scaled, 1,000
# files by default), in one process with -j2 against a two-shard Slurm
# array on the two-node cluster of tests/farm/local_cluster.sh (one CPU a
# node, so -j1 a shard: the same two cores); then the re-run with nothing
# to do, through Slurm and one shard timed directly. Prints every command
# it times and its numbers. Needs root and scripts/setup.sh's packages.
#
# The two are timed alternately, ROUNDS times each, into fresh folders (the
# machine's load drifts: compare the rounds side by side).
#
#   bench/farm_bench.sh [BUILD_DIR [COUNT [ROUNDS]]]    (default build/release, 1000, 2)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:-build/release}")
count=${2:-1000}
rounds=${3:-2}
lods="0.5,0.25,0.1"
mesh="$build/qelt-lod-mesh"
source tests/farm/local_cluster.sh
work=$(mktemp -d /tmp/qelt-farm-bench.XXXXXX)
chmod 0755 "$work"
trap 'cluster_stop; rm -rf "$work"' EXIT

mkdir "$work/set"
awk -v count="$count" -v folder="$work/set" '
    { line[NR] = $0 }
    END {
        for (n = 0; n < count; ++n) {
            file = sprintf("%s/pirate_%04d.obj", folder, n)
            scale = 1.0 + 0.001 * n
            for (i = 1; i <= NR; ++i) {
                split(line[i], w, " ")
                if (w[1] == "v") printf "v %.6f %.6f %.6f\n", w[2] * scale, w[3] * scale, w[4] * scale > file
                else print line[i] > file
            }
            close(file)
        }
    }' examples/pirate.obj

now() { date +%s.%N; }
elapsed() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.2f", a - b }'; }
echo "machine: $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "files: $count pirates (5,010 triangles each), levels $lods"

cluster_start "$work/cluster"
export QELT_LOD_MESH=$mesh
wait_queue() { cluster_wait '[ -z "$(squeue -h -j '"$1"')" ]' 3600; }
submit() {
    (cd "$work" && sbatch --parsable --array=0-1 "$root/farm/slurm/lod-shards.sbatch" \
        "$work/set" "$work/farm" "$work/summaries" --lods "$lods")
}
echo "one process:  \$ $mesh -j2 --lods $lods -o ONE SET"
echo "two shards:   \$ sbatch --array=0-1 farm/slurm/lod-shards.sbatch SET FARM SUMMARIES --lods $lods   (until the queue is empty)"
for r in $(seq "$rounds"); do
    rm -rf "$work/one" "$work/farm" "$work/summaries"
    t=$(now)
    "$mesh" -j2 --lods "$lods" -o "$work/one" "$work/set" >/dev/null
    one=$(elapsed "$t")
    load_one=$(cut -d' ' -f1 /proc/loadavg)
    t=$(now)
    job=$(submit)
    wait_queue "$job"
    farm=$(elapsed "$t")
    same=differ
    diff -r "$work/one" "$work/farm" >/dev/null && same=byte-identical
    echo "round $r: one process $one s (load $load_one), two shards $farm s (load $(cut -d' ' -f1 /proc/loadavg)):" \
        "$(awk -v a="$farm" -v b="$one" 'BEGIN { printf "%.3f", a / b }') x; outputs $same"
done

echo "\$ the same sbatch again (re-run, nothing to do)"
t=$(now)
job=$(submit)
wait_queue "$job"
echo "re-run through Slurm: $(elapsed "$t") s"
for s in 0 1; do
    echo "\$ $mesh --lods $lods --shard $s/2 -o FARM SET"
    TIMEFORMAT="re-run of shard $s/2, one process: wall %R s, cpu %U + %S s"
    time "$mesh" --lods "$lods" --shard $s/2 -o "$work/farm" "$work/set" >/dev/null
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
