#!/bin/bash
# Merges the summaries of a farm run into one, after the array job:
#
#   sbatch --dependency=afterany:JOBID farm/slurm/lod-merge.sbatch SUMMARIES MERGED.json
#
# Per input it keeps written over failed over skipped, across every
# attempt and re-run whose summary is in SUMMARIES. The job fails (exit 2)
# when an input failed in every attempt or a shard left no summary; each
# such input is named in the job's output.
#SBATCH --job-name=qelt-lods-merge
set -u
if (($# != 2)); then
    echo "usage: sbatch --dependency=afterany:JOBID $0 SUMMARIES MERGED.json" >&2
    exit 2
fi
exec "${QELT_LOD_MESH:-qelt-lod-mesh}" --merge-summaries --json="$2" -- "$1"
