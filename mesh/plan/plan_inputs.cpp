#include "mesh/plan/plan_inputs.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "files/file_access.h"
#include "files/paths.h"
#include "files/output_files.h"
#include "mesh/plan/input_list.h"
#include "mesh/plan/output_claims.h"
#include "mesh/plan/shard.h"
#include "mesh/plan/stamp.h"
#include "mesh/write/fbx_chain.h"

namespace qelt_mesh {

namespace {

// What every file this program writes holds (see stamp.h), whatever its
// options were.
const char kAnyStamp[] = "qelt-lod-mesh stamp ";

// Whether path is a regular file (not followed through a link) that holds
// stamp. Nothing else is opened: a FIFO would block the open.
bool regular_with_stamp(const std::string& path, const std::string& stamp) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && holds_stamp(path, stamp);
}

// Level files of an earlier run of this input that this run does not
// write: NAME_lodK.EXT past its levels (or every one, when the levels go
// into one file), NAME_lods.EXT when they go into separate files. Only
// files this program wrote (they hold a stamp) count; the run replaces its
// outputs, so it removes these with --force.
void find_stale_levels(const std::string& stem, const std::string& extension, InputPlan& plan) {
    std::error_code error;
    std::filesystem::directory_iterator entries(plan.item.output_dir, error), end;
    std::string prefix = stem + "_lod";
    for (; !error && entries != end; entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (name.size() <= prefix.size() + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
        bool level = !middle.empty() && middle[0] != '0' &&
                     middle.find_first_not_of("0123456789") == std::string::npos;
        bool stale = (middle == "s" && !plan.one_file) ||
                     (level && (plan.one_file || middle.size() > 9 || std::stoul(middle) > plan.outputs.size()));
        std::string path = join_path(plan.item.output_dir, name);
        if (stale && regular_with_stamp(path, kAnyStamp))
            plan.stale.push_back(path);
    }
    // An FBX chain this run does not write (no Blender, or --separate).
    std::string chain = join_path(plan.item.output_dir, stem + "_lods.fbx");
    if (plan.format == MeshFormat::kFbx && plan.blender.empty() && regular_with_stamp(chain, kAnyStamp))
        plan.stale.push_back(chain);
    std::sort(plan.stale.begin(), plan.stale.end());
}

// With levels chosen by the run and a file per level: how many the chain
// has whose files all hold the stamp (0: none). The outputs planned past
// them go.
void find_written_chain(InputPlan& plan) {
    for (size_t levels = 1; levels <= plan.outputs.size(); ++levels) {
        std::string stamp = chain_stamp(plan.stamp, levels);
        if (!regular_with_stamp(plan.outputs[0], stamp))
            continue;
        for (size_t l = 1; l < levels; ++l)
            if (!regular_with_stamp(plan.outputs[l], stamp))
                return;
        plan.outputs.resize(levels);
        plan.fresh = true;
        return;
    }
}

// Where an input's levels go, and whether it is up to date. blender: the
// Blender found for FBX chains, or empty.
void plan_input(const Options& options, const std::string& blender, InputPlan& plan) {
    plan.format = format_of(plan.item.path);
    if (plan.format == MeshFormat::kUnknown)
        return;
    std::string name = file_name_of(plan.item.path);
    std::string stem = format_stem(name), extension = level_extension(plan.format, name);
    plan.one_file = plan.format != MeshFormat::kObj && !options.separate;
    if (plan.one_file)
        plan.outputs.push_back(join_path(plan.item.output_dir, stem + "_lods" + extension));
    else
        for (size_t l = 0; l < planned_levels(options); ++l)
            plan.outputs.push_back(join_path(plan.item.output_dir, stem + "_lod" + std::to_string(l + 1) + extension));
    if (wants_fbx_chain(plan.format, plan.one_file) && !blender.empty()) {
        plan.outputs.push_back(fbx_chain_path(plan.outputs[0]));
        plan.blender = blender;
    }
    plan.fault = make_stamp(options, plan.item.path, plan.format, plan.stamp, plan.named_files);
    if (!plan.fault.empty())
        return;
    if (options.force) {
        find_stale_levels(stem, extension, plan);
        return;
    }
    if (options.pixel_error > 0.0 && !plan.one_file)
        find_written_chain(plan);
    else
        plan.fresh = std::all_of(plan.outputs.begin(), plan.outputs.end(),
                                 [&](const std::string& path) { return regular_with_stamp(path, plan.stamp); });
    // Pictures are drawn from the run's own figures, so an input asked
    // for them runs again; its up-to-date levels come out the same.
    plan.skip = plan.fresh && options.report_html.empty() && options.sheet_png.empty();
}

// The run stops before anything is written when an output exists that
// this run would replace without --force, or that is no regular file, or
// two inputs share an output.
std::string check_outputs(const Options& options, const std::vector<InputPlan>& plans) {
    std::set<std::string> seen;
    for (const InputPlan& plan : plans) {
        for (const std::string& path : plan.outputs) {
            if (!seen.insert(path).second)
                return "two inputs would write " + path + " (give them separate output folders)";
            std::string fault = output_kind_fault(path);
            if (!fault.empty())
                return fault;
            // One that holds this run's stamp is what this run would write
            // (the .glb of an FBX input whose chain is still to come).
            if (plan.fresh || options.force || regular_with_stamp(path, plan.stamp))
                continue;
            if (access(path.c_str(), F_OK) == 0)
                return path + " exists (give --force to replace it)";
        }
    }
    return "";
}

}  // namespace

size_t planned_levels(const Options& options) {
    return options.pixel_error > 0.0 ? options.max_levels : options.levels.size();
}

InputPlan fit_plan(const Options& options, const InputPlan& plan, size_t levels) {
    InputPlan fitted = plan;
    if (options.pixel_error <= 0.0 || plan.one_file)
        return fitted;
    fitted.outputs.resize(std::min(levels, plan.outputs.size()));
    fitted.stamp = chain_stamp(plan.stamp, levels);
    // Files of a longer chain an earlier run wrote there.
    for (size_t l = levels; l < plan.outputs.size(); ++l)
        if (regular_with_stamp(plan.outputs[l], kAnyStamp))
            fitted.stale.push_back(plan.outputs[l]);
    return fitted;
}

std::string plan_inputs(const Options& options, std::vector<InputPlan>& plans, OutputClaims& claims) {
    // A folder the user allows that is not one stops the run once, before
    // any input is read.
    FileAccessPolicy allowed;
    for (const std::string& root : options.allow_outside) {
        std::string fault = add_allowed_root(root, allowed);
        if (!fault.empty())
            return fault;
    }
    std::vector<InputItem> items;
    std::string fault = list_inputs(options.inputs, options.output_dir, items);
    if (!fault.empty())
        return fault;
    // Inputs that share an output share a name within their INPUTs, and so
    // a shard: the check below sees them together.
    if (options.shard_count)
        keep_shard(options.shard_index, options.shard_count, items);
    plans.assign(items.size(), InputPlan{});
    std::vector<std::string> outputs;
    std::string blender = find_blender(options.blender);
    for (size_t i = 0; i < items.size(); ++i) {
        plans[i].index = i;
        plans[i].item = items[i];
        plan_input(options, blender, plans[i]);
        outputs.insert(outputs.end(), plans[i].outputs.begin(), plans[i].outputs.end());
    }
    // An earlier run of these outputs that was killed (a farm's node lost
    // mid-task) left its temporaries; this run owns the outputs now.
    remove_leftovers(outputs);
    fault = check_outputs(options, plans);
    return fault.empty() ? claims.start(options, plans) : fault;
}

}  // namespace qelt_mesh
