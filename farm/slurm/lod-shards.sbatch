#!/bin/bash
# One shard of a qelt-lod-mesh run, as a task of a Slurm array job. Every
# task runs the same command and keeps the inputs of its own shard, so N
# tasks share the inputs without a list being handed out:
#
#   sbatch --array=0-15 farm/slurm/lod-shards.sbatch INPUT OUTPUT SUMMARIES [qelt-lod-mesh options]
#
# INPUT is a folder (or file) every node sees, OUTPUT the folder the levels
# go to, SUMMARIES a folder for each attempt's JSON summary, named by the
# array job, the shard and the attempt, so that a task that is requeued or
# run again keeps every earlier summary (merge them with lod-merge.sbatch).
# Task ids go from 0; the shard count is the highest id + 1. qelt-lod-mesh
# is $QELT_LOD_MESH, else the one on PATH. A re-run with the same command
# skips every input whose levels are up to date.
#SBATCH --job-name=qelt-lods
#SBATCH --requeue
#SBATCH --open-mode=append
set -u
if (($# < 3)); then
    echo "usage: sbatch --array=0-N $0 INPUT OUTPUT SUMMARIES [qelt-lod-mesh options]" >&2
    exit 2
fi
input=$1 output=$2 summaries=$3
shift 3
shard=${SLURM_ARRAY_TASK_ID:?submit it as an array job: sbatch --array=0-N}
count=$((SLURM_ARRAY_TASK_MAX + 1))
attempt=${SLURM_RESTART_COUNT:-0}
mkdir -p "$summaries" || exit 2
exec "${QELT_LOD_MESH:-qelt-lod-mesh}" -j "${SLURM_CPUS_ON_NODE:-1}" --shard "$shard/$count" \
    --json="$summaries/job$SLURM_ARRAY_JOB_ID-shard$shard-of$count-try$attempt.json" \
    -o "$output" "$@" -- "$input"
