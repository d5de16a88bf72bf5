#include "mesh/plan/plan_inputs.h"

#include <algorithm>
#include <set>

#include <unistd.h>

#include "files/file_access.h"
#include "files/paths.h"
#include "files/output_files.h"
#include "mesh/plan/input_list.h"
#include "mesh/plan/shard.h"
#include "mesh/plan/stamp.h"

namespace qelt_mesh {

namespace {

// Where an input's levels go, and whether it is up to date.
void plan_input(const Options& options, InputPlan& plan) {
    plan.format = format_of(plan.item.path);
    if (plan.format == MeshFormat::kUnknown)
        return;
    std::string stem, extension;
    split_extension(file_name_of(plan.item.path), stem, extension);
    plan.one_file = plan.format != MeshFormat::kObj && !options.separate;
    if (plan.one_file)
        plan.outputs.push_back(join_path(plan.item.output_dir, stem + "_lods" + extension));
    else
        for (size_t l = 0; l < options.levels.size(); ++l)
            plan.outputs.push_back(join_path(plan.item.output_dir, stem + "_lod" + std::to_string(l + 1) + extension));
    plan.fault = make_stamp(options, plan.item.path, plan.format, plan.stamp);
    if (!plan.fault.empty() || options.force)
        return;
    plan.fresh = std::all_of(plan.outputs.begin(), plan.outputs.end(),
                             [&](const std::string& path) { return holds_stamp(path, plan.stamp); });
    // Pictures are drawn from the run's own figures, so an input asked
    // for them runs again; its up-to-date levels come out the same.
    plan.skip = plan.fresh && options.report_html.empty() && options.sheet_png.empty();
}

// The run stops before anything is written when an output exists that
// this run would replace without --force, or two inputs share an output.
std::string check_outputs(const Options& options, const std::vector<InputPlan>& plans) {
    std::set<std::string> seen;
    for (const InputPlan& plan : plans) {
        for (const std::string& path : plan.outputs) {
            if (!seen.insert(path).second)
                return "two inputs would write " + path + " (give them separate output folders)";
            if (plan.fresh || options.force)
                continue;
            if (access(path.c_str(), F_OK) == 0)
                return path + " exists (give --force to replace it)";
        }
    }
    return "";
}

}  // namespace

std::string plan_inputs(const Options& options, std::vector<InputPlan>& plans) {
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
    for (size_t i = 0; i < items.size(); ++i) {
        plans[i].item = items[i];
        plan_input(options, plans[i]);
        outputs.insert(outputs.end(), plans[i].outputs.begin(), plans[i].outputs.end());
    }
    // An earlier run of these outputs that was killed (a farm's node lost
    // mid-task) left its temporaries; this run owns the outputs now.
    remove_leftovers(outputs);
    return check_outputs(options, plans);
}

}  // namespace qelt_mesh
