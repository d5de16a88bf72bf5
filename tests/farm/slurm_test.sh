#!/bin/bash
# qelt-lod-mesh on a real Slurm cluster started here (tests/farm/
# local_cluster.sh: munge, a controller, two one-CPU nodes on loopback
# ports), through the shipped batch scripts of farm/slurm:
#   - four shards over a folder write exactly the files one process
#     writes, byte for byte; a broken mesh fails its shard, and the merged
#     summary shows it failed (the merge job fails too);
#   - a node killed mid-shard (its daemon, job step and programs at once,
#     the update tool, which makes the levels, slowed down by a wrapper):
#     the task is requeued, and the outputs end complete, with no
#     temporaries;
#   - a re-run skips every input.
# The cluster is torn down on every path; each wait has a deadline.
#
# usage: slurm_test.sh QELT_LOD_MESH QELT_CHARACTER_LOD_UPDATE PIRATE_OBJ
set -euo pipefail
lod_mesh=$(realpath "$1")
tool=$(realpath "$2")
pirate=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
farm=$(cd "$here/../../farm/slurm" && pwd)
source "$here/local_cluster.sh"

for p in /usr/sbin/slurmctld /usr/sbin/slurmd /usr/bin/sbatch /usr/sbin/munged; do
    [ -x "$p" ] || { echo "FAIL: $p missing (scripts/setup.sh installs it)"; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "FAIL: the cluster's daemons need root"; exit 1; }

work=$(mktemp -d /tmp/qelt-slurm-test.XXXXXX)
chmod 0755 "$work"
finish() {
    local status=$?
    set +e
    if ((status != 0)) && [ -d "$work/cluster/log" ]; then
        echo "-- controller log (tail)"; tail -n 20 "$work/cluster/log/slurmctld.log" || true
        for f in "$work"/run*/slurm-*.out; do [ -f "$f" ] && { echo "-- $f"; cat "$f"; }; done
    fi
    [ -n "${watchdog:-}" ] && kill $(pgrep -P "$watchdog") "$watchdog" 2>/dev/null
    cluster_stop
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT
trap 'echo "FAIL: stopped by a signal (or past 6 minutes)"; exit 130' INT TERM HUP
# The whole test is bounded: past 6 minutes it stops itself, and the trap
# still tears the cluster down (ctest's own timeout would kill this shell
# but not the daemons, which leave its process group). The watchdog holds
# none of the test's output streams, which ctest waits on.
(exec >/dev/null 2>&1 </dev/null; sleep 360; kill -TERM $$) &
watchdog=$!

fail() { echo "FAIL: $*"; exit 1; }

# Waits for jobs to leave the queue; a requeued task held for its begin
# time is let go at once.
wait_jobs() {
    local deadline=$((SECONDS + $2)) held
    while [ -n "$(squeue -h -j "$1" 2>/dev/null)" ]; do
        ((SECONDS < deadline)) || fail "jobs $1 still queued after $2 s: $(squeue -h -j "$1" -o '%i %T %r')"
        held=$(squeue -h -j "$1" -t PENDING -o '%i %r' | awk '$2 == "BeginTime" {print $1}')
        for task in $held; do scontrol update JobId="$task" StartTime=now; done
        sleep 0.5
    done
}

job_field() { scontrol show job "$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1; }

# A folder of distinct small meshes (the pirate scaled and shifted), some
# in a subfolder, and one broken mesh.
assets=$work/assets
mkdir -p "$assets/crew"
for i in $(seq 1 12); do
    dest=$assets/pirate$i.obj
    ((i % 3 == 0)) && dest=$assets/crew/mate$i.obj
    awk -v s="1.$i" -v d="0.0$i" '$1 == "v" {printf "v %.6f %.6f %.6f\n", $2 * s + d, $3 * s, $4 * s - d; next} {print}' \
        "$pirate" >"$dest"
done
printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n' >"$assets/crew/broken.obj"
options=(--lods 0.5,0.25)

# One process, the reference.
status=0
"$lod_mesh" -j 2 "${options[@]}" -o "$work/reference" "$assets" >/dev/null 2>"$work/reference.err" || status=$?
[ "$status" = 2 ] || fail "one process: exit $status, expected 2 for the broken mesh"
grep -q "broken.obj" "$work/reference.err" || fail "one process did not name the broken mesh"

cluster_start "$work/cluster" || fail "the cluster did not start"
export QELT_LOD_MESH=$lod_mesh

# Submits the array of $1 shards and its merge from folder run$2; prints
# "ARRAY MERGE".
submit() {
    local shards=$1 run=$work/run$2 array merge
    shift 2
    mkdir -p "$run"
    array=$(cd "$run" && sbatch --parsable --array=0-$((shards - 1)) "$farm/lod-shards.sbatch" \
        "$assets" "$work/out$run_output" "$run/summaries" "${options[@]}" "$@")
    merge=$(cd "$run" && sbatch --parsable --dependency=afterany:"$array" "$farm/lod-merge.sbatch" \
        "$run/summaries" "$run/merged.json")
    echo "$array $merge"
}

no_temporaries() {
    local found
    found=$(find "$1" -name '.*' -print)
    [ -z "$found" ] || fail "temporaries left in $1: $found"
}

echo "== four shards against one process"
run_output=1
read -r array merge < <(submit 4 1)
wait_jobs "$array,$merge" 120
diff -r "$work/reference" "$work/out1" || fail "four shards' outputs differ from one process's"
no_temporaries "$work/out1"
[ "$(ls "$work/run1/summaries" | wc -l)" = 4 ] || fail "expected a summary per shard"
[ "$(job_field "$merge" JobState)" = FAILED ] || fail "the merge job should fail: an input failed"
merged=$work/run1/merged.json
[ "$(grep -c '"status":"written"' "$merged")" = 12 ] || fail "merged summary: 12 written expected"
grep -q '"input":"[^"]*crew/broken.obj","status":"failed"' "$merged" || fail "merged summary: broken.obj not failed"
grep -q "broken.obj" "$work"/run1/slurm-"$merge".out || fail "the merge job did not name the failed input"

echo "== a node killed mid-shard"
# The update tool, slowed down, so that each shard runs long enough to be
# hit; on n2 it leaves a mark when it first runs there.
slow=$work/slow-tool
printf '#!/bin/sh\n[ "$SLURMD_NODENAME" = n2 ] && : >"%s/n2-busy"\nsleep 0.4\nexec "%s"\n' "$work" "$tool" >"$slow"
chmod +x "$slow"
run_output=2
read -r array merge < <(submit 2 2 --update-tool "$slow" -j 1)
# Kill n2 a second after its shard started running the tool (each shard
# runs it for about 0.8 s an input, for 6 inputs or more).
deadline=$((SECONDS + 60))
until [ -e "$work/n2-busy" ]; do
    ((SECONDS < deadline)) || fail "no shard ran on n2"
    sleep 0.1
done
sleep 1
victim=$(squeue -h -j "$array" -w n2 -o %i)
cluster_kill_node n2
wait_jobs "$array,$merge" 180
[ "$(job_field "$victim" Restarts)" -ge 1 ] || fail "task $victim was not requeued: $(scontrol show job "$victim")"
diff -r "$work/reference" "$work/out2" || fail "outputs after the node loss differ from one process's"
no_temporaries "$work/out2"
# The killed attempt left no summary: what it wrote, the next one skipped.
[ "$(grep -c '"status":"\(written\|skipped\)"' "$work/run2/merged.json")" = 12 ] ||
    fail "after the node loss: 12 written or skipped expected"

echo "== re-run skips everything"
run_output=1
read -r array merge < <(submit 4 3)
wait_jobs "$array,$merge" 120
for summary in "$work"/run3/summaries/*.json; do
    if grep -q '"status": "written"' "$summary"; then fail "re-run wrote levels: $summary"; fi
done
[ "$(cat "$work"/run3/summaries/*.json | grep -o '"status": "skipped"' | wc -l)" = 12 ] || fail "re-run: 12 skipped expected"
diff -r "$work/reference" "$work/out1" || fail "re-run changed outputs"
echo "slurm farm test: passed"
