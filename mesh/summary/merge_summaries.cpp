/*
 * Expands the given paths into a list of files, checks each parsed summary, then folds the inputs
 * into a map keyed by input path, from which one JSON text, the counts and the failure lines are
 * built. Files are taken in the order of the paths, and that order decides between reports of
 * equal rank. Faults travel up as strings, the first one ending the merge, and the result is
 * filled only once every file and shard has passed.
 */
#include "mesh/summary/merge_summaries.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "files/paths.h"
#include "files/file_access.h"
#include "formats/json_depth.h"

namespace qelt_mesh {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// How much a report says about an input's outputs; 0: not a status.
int rank_of(const std::string& status) {
    // The ranks matter only relative to each other. read_summary turns away any status of rank 0,
    // so the merge compares ranks 1 to 3 and its three counters cover every input.
    return status == "written" ? 3 : status == "failed" ? 2 : status == "skipped" ? 1 : 0;
}

// The summaries a path names: itself, or a folder's .json files.
std::string list_summaries(const std::string& path, std::vector<std::string>& files) {
    std::error_code error;
    // A path that does not exist also counts as no folder here, so it goes on the list and is left
    // for read_summary to open.
    if (!fs::is_directory(path, error)) {
        files.push_back(path);
        return "";
    }
    std::vector<std::string> found;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        std::string stem, extension;
        split_extension(name, stem, extension);
        // A summary still being written is a hidden temporary.
        if (extension == ".json" && name[0] != '.' && it->is_regular_file(error))
            found.push_back(join_path(path, name));
    }
    if (error)
        return path + ": cannot read the folder: " + error.message();
    // Directory iteration has no set order; sorting makes the choice between equally ranked
    // reports repeatable.
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return "";
}

// Parses one summary. Returns an empty string, or the fault.
std::string read_summary(const std::string& path, Json& summary) {
    std::string text, fault = read_regular_file(path, kDefaultMaxInputBytes, text);
    if (!fault.empty())
        return path + ": " + fault;
    std::string not_one = path + ": not a qelt-lod-mesh summary";
    // Depth is measured on the raw text, before a tree is built from it.
    if (json_too_deep(text.data(), text.size(), kMaxJsonDepth))
        return not_one;
    summary = Json::parse(text, nullptr, false);
    // With exceptions off, a syntax error gives a discarded value. The object test must precede
    // value(), which throws on other types.
    if (summary.is_discarded() || !summary.is_object() || summary.value("program", Json()) != "qelt-lod-mesh" ||
        !summary.contains("inputs") || !summary["inputs"].is_array())
        return not_one;
    for (const Json& input : summary["inputs"]) {
        if (!input.is_object() || !input.contains("input") || !input["input"].is_string() ||
            !input.contains("status") || !input["status"].is_string() ||
            rank_of(input["status"].get<std::string>()) == 0)
            return not_one;
    }
    return "";
}

// Notes the shard a summary covers. Returns an empty string, or the fault.
std::string note_shard(const std::string& path, const Json& summary, size_t& count, std::set<size_t>& seen) {
    if (!summary.contains("shard"))
        return "";
    const Json& shard = summary["shard"];
    unsigned long index = 0, of = 0;
    char end = 0;
    // The trailing %c catches leftovers: "1/4" converts two fields and passes, "1/4x" converts
    // three and is refused. Indexes start at 0, so "4/4" is refused too.
    if (!shard.is_string() || std::sscanf(shard.get<std::string>().c_str(), "%lu/%lu%c", &index, &of, &end) != 2 ||
        of == 0 || index >= of)
        return path + ": not a qelt-lod-mesh summary";
    // A count of 0 means no shard has been met yet. Summaries without a shard leave it alone and
    // mix freely with those that have one.
    if (count != 0 && count != of)
        return path + ": a shard of " + std::to_string(of) + ", the others of " + std::to_string(count);
    count = of;
    seen.insert(index);
    return "";
}

}  // namespace

// merged must arrive freshly made, since counts and failures are added to what it holds. paths
// needs at least one entry, as the message for an empty list names the first.
std::string merge_summaries(const std::vector<std::string>& paths, MergedSummaries& merged) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::string fault = list_summaries(path, files);
        if (!fault.empty())
            return fault;
    }
    if (files.empty())
        return "no summary to merge in " + paths[0];
    std::map<std::string, Json> best;  // by input path
    size_t shard_count = 0;
    std::set<size_t> shards;
    Json screen;  // the first shard's: every task ran the same command
    for (const std::string& file : files) {
        Json summary;
        std::string fault = read_summary(file, summary);
        if (fault.empty())
            fault = note_shard(file, summary, shard_count, shards);
        if (!fault.empty())
            return fault;
        if (screen.is_null() && summary.contains("screen") && summary["screen"].is_object())
            screen = summary["screen"];
        // On equal standing the later summary wins: a later attempt.
        for (Json& input : summary["inputs"]) {
            std::string name = input["input"].get<std::string>();
            auto kept = best.find(name);
            // For one input reported failed, skipped, then failed again, the skipped report loses
            // (1 against 2) and the last one replaces the first (2 against 2).
            if (kept == best.end() || rank_of(input["status"].get<std::string>()) >=
                                          rank_of(kept->second["status"].get<std::string>()))
                best[name] = std::move(input);
        }
    }
    // Runs zero times when no summary named a shard. It stops at the first gap, so a huge N costs
    // at most one step more than the shards seen.
    for (size_t s = 0; s < shard_count; ++s)
        if (!shards.count(s))
            return "no summary of shard " + std::to_string(s) + "/" + std::to_string(shard_count) +
                   " (its task did not finish)";
    merged.summaries = files.size();
    // The shape of a run's own summary, an input per line.
    merged.json = "{\"program\": \"qelt-lod-mesh\", ";
    if (!screen.is_null())
        merged.json += "\"screen\": " + screen.dump() + ", ";
    merged.json += "\"error_scale\": \"longest side of the asset's bounding box\", \"inputs\": [";
    for (auto& [name, input] : best) {
        std::string status = input["status"].get<std::string>();
        merged.written += status == "written";
        merged.skipped += status == "skipped";
        if (status == "failed") {
            ++merged.failed;
            const Json& error = input.value("error", Json());
            std::string why = error.is_string() ? error.get<std::string>() : "failed";
            // An error that already starts with the input's path is kept, so "a.glb: unreadable"
            // does not become "a.glb: a.glb: unreadable".
            bool named = why.compare(0, name.size() + 1, name + ":") == 0;
            merged.failures.push_back(named ? why : name + ": " + why);
        }
        // The text ends in '[' only before the first input; afterwards it ends in the '}' of the
        // previous object, which calls for a comma.
        merged.json += (merged.json.back() == '[' ? "\n  " : ",\n  ") +
                       input.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    merged.json += best.empty() ? "]}\n" : "\n]}\n";
    return "";
}

std::string merged_counts(const MergedSummaries& merged) {
    // The total counts distinct input paths, so it can be lower than the number of reports read.
    return std::to_string(merged.written + merged.skipped + merged.failed) + " inputs from " +
           std::to_string(merged.summaries) + " summaries: " + std::to_string(merged.written) + " written, " +
           std::to_string(merged.skipped) + " skipped, " + std::to_string(merged.failed) + " failed\n";
}

}  // namespace qelt_mesh
