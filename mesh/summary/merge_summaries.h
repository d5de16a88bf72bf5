// Merging the JSON summaries of a farm's shard runs (--merge-summaries):
// a task that ran twice, or a re-run, leaves several summaries naming one
// input; the merge keeps, per input, the report that says the most about
// its outputs: written over failed over skipped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_mesh {

struct MergedSummaries {
    std::string json;                   // one summary of every input, in input order
    std::vector<std::string> failures;  // "INPUT: error" per input whose best report failed
    size_t summaries = 0, written = 0, skipped = 0, failed = 0;
};

// Merges the summaries at paths: JSON files, or folders whose .json files
// (not those of their subfolders) are read in name order. When the runs
// were shards ("shard": "I/N"), every shard of N must have a summary.
// Returns an empty string, or the fault: a file that cannot be read or is
// no summary, shards of different counts, a shard without a summary.
std::string merge_summaries(const std::vector<std::string>& paths, MergedSummaries& merged);

// One line: how many inputs ended each way, of how many summaries.
std::string merged_counts(const MergedSummaries& merged);

}  // namespace qelt_mesh
