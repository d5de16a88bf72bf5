/*
 * Keeps one map from normalized output path to the claim on it, and refuses a path that two
 * writers would fill differently or that is already a source file. Paths not yet written are
 * compared by spelling, existing files by device and inode. start fills the inputs and the level
 * claims without taking the lock, so it must finish before inputs are processed in parallel. After
 * that, claim_copy adds copies under the mutex, and conflicts hands back the faults of inputs
 * whose earlier claim was contradicted later.
 */
#include "mesh/plan/output_claims.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "formats/display_text.h"
#include "formats/hash.h"

namespace qelt_mesh {

namespace {

// One spelling per path, so that "out/./a.obj" and "out/a.obj" meet.
std::string key_of(const std::string& path) {
    // Works on the text alone, so it also serves for files that do not exist yet.
    return std::filesystem::path(path).lexically_normal().generic_string();
}

bool is_one_of(const std::string& path, const std::vector<FileId>& ids) {
    FileId id;
    // A path with no file behind it cannot match an existing one, so a new output passes.
    if (!file_id(path, id))
        return false;
    for (const FileId& other : ids)
        if (other == id)
            return true;
    return false;
}

}  // namespace

bool file_id(const std::string& path, FileId& id) {
    struct stat info;
    // stat follows links, so a symbolic or hard link to an input yields the input's own id.
    if (stat(path.c_str(), &info) != 0)
        return false;
    id.device = static_cast<uint64_t>(info.st_dev);
    id.inode = static_cast<uint64_t>(info.st_ino);
    return true;
}

std::string output_kind_fault(const std::string& path) {
    struct stat info;
    // lstat looks at the link itself, so a link to a device still counts as a link.
    if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
        return "";
    return path + " exists and is not a regular file";
}

std::string OutputClaims::start(const Options& options, std::vector<InputPlan>& plans) {
    for (const InputPlan& plan : plans) {
        // Added even when the file has no id, so that inputs_ keeps the same indexes as plans;
        // claim_copy looks names up by them.
        inputs_.push_back(plan.item.path);
        FileId id;
        if (file_id(plan.item.path, id))
            input_ids_.push_back(id);
    }
    for (size_t i = 0; i < plans.size(); ++i) {
        for (const std::string& path : plans[i].outputs) {
            if (is_one_of(path, input_ids_))
                return path + " is an input of this run; a level written there would replace it";
            claims_[key_of(path)] = Claim{i, true, 0};
        }
    }
    // An earlier level is removed only when it is none of the run's files.
    for (InputPlan& plan : plans) {
        std::vector<std::string>& stale = plan.stale;
        // Needs the outputs of all plans claimed first, since a file stale for one input can be an
        // output of another.
        stale.erase(std::remove_if(stale.begin(), stale.end(),
                                   [&](const std::string& path) {
                                       return claims_.count(key_of(path)) || is_one_of(path, input_ids_);
                                   }),
                    stale.end());
    }
    // The files the inputs name (material libraries and their textures,
    // buffers, images), which the run's own files must not replace either.
    std::vector<FileId> named_ids;
    for (const InputPlan& plan : plans) {
        for (const std::string& path : plan.named_files) {
            FileId id;
            if (file_id(path, id))
                named_ids.push_back(id);
        }
    }
    const std::pair<const char*, const std::string*> own[] = {
        {"--report", &options.report_html}, {"--sheet", &options.sheet_png}, {"--json", &options.json_path}};
    for (const auto& file : own) {
        if (file.second->empty())
            continue;
        if (is_one_of(*file.second, input_ids_))
            return std::string(file.first) + " " + *file.second + " is an input of this run";
        if (is_one_of(*file.second, named_ids))
            return std::string(file.first) + " " + *file.second + " is a file an input of this run refers to";
        if (claims_.count(key_of(*file.second)))
            return std::string(file.first) + " " + *file.second + " is a level of this run";
        std::string fault = output_kind_fault(*file.second);
        if (!fault.empty())
            return fault;
        // The input number 0 is only a filler: claim_copy returns on the level flag before it
        // looks at the number or the hash.
        claims_[key_of(*file.second)] = Claim{0, true, 0};
    }
    return "";
}

std::string OutputClaims::claim_copy(size_t input, const std::string& path, const std::string& bytes,
                                     const std::vector<std::string>& sources, bool& shared) {
    shared = false;
    // The name came from a file: shown escaped.
    const std::string shown = quote_name(path);
    // The fault's own text holds the raw path, so it is replaced by one with the escaped name.
    if (!output_kind_fault(path).empty())
        return shown + " exists and is not a regular file";
    std::vector<FileId> source_ids;
    for (const std::string& source : sources) {
        FileId id;
        if (file_id(source, id))
            source_ids.push_back(id);
    }
    if (is_one_of(path, source_ids))
        return "the copy " + shown + " would replace a file the input refers to (write the levels to another folder)";
    // Guards claims_ and conflicts_; the sources are looked up before it, so other inputs wait
    // less.
    std::lock_guard<std::mutex> lock(mutex_);
    if (is_one_of(path, input_ids_))
        return "the copy " + shown + " would replace an input of this run";
    uint64_t hash = fnv1a(bytes);
    // emplace leaves an existing claim as it is, so the first claimer stays the one later inputs
    // are compared with. If input 0 brings hash 5, input 1 hash 7 and input 2 hash 5, then input 1
    // fails, input 0 gets a conflict and input 2 shares.
    auto found = claims_.emplace(key_of(path), Claim{input, false, hash});
    if (found.second)
        return "";
    const Claim& claim = found.first->second;
    if (claim.level)
        return "the copy " + shown + " would replace a file this run writes (a level, the report or the summary)";
    if (claim.input == input)
        return "";
    if (claim.hash == hash) {
        shared = true;
        return "";
    }
    // The first claimer was already told its copy was fine, so its fault is kept here for
    // conflicts to report.
    conflicts_.emplace_back(claim.input, "the copy " + shown + " differs from the file of that name " +
                                             inputs_.at(input) + " brings (give the inputs separate output folders)");
    return "the copy " + shown + " differs from the file of that name " + inputs_.at(claim.input) +
           " brings (give the inputs separate output folders)";
}

std::vector<std::pair<size_t, std::string>> OutputClaims::conflicts() {
    // Returns a copy made under the lock; the list is complete only once every input has made its
    // claims, and one input can appear several times.
    std::lock_guard<std::mutex> lock(mutex_);
    return conflicts_;
}

}  // namespace qelt_mesh
