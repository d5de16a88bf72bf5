/*
 * Reads an IQM model into a scene and adds the animations of files found beside it. A fault in the
 * model itself ends the read, while a fault in an animation file only adds a note and the next
 * file is tried. One budget runs through the model's own animations and then those of each file,
 * so the limit on keys holds for all of them together.
 */
#include "scene_read/iqm_header.h"
#include "scene_read/iqm_parse.h"
#include "scene_read/iqm_scene.h"
#include "scene_read/read_scene.h"

namespace qelt_scene {

namespace {

// Adds the animations of each file beside the input whose poses drive the
// model's joints; a file that cannot be read or does not fit is left out
// with a note.
void add_animation_files(const std::string& path, const IqmFile& model, qelt_mesh::FileReads& reads,
                         IqmAnimationBudget& budget, SceneModel& scene) {
    for (const std::string& name : iqm_animation_files_beside(path)) {
        std::string bytes;
        std::string fault = qelt_mesh::read_path(reads, "animations", name, bytes);
        if (!fault.empty()) {
            scene.notes.push_back(fault);
            continue;
        }
        // Made anew for each file, and dropped at the end of the pass once its animations are
        // converted.
        IqmFile file;
        fault = parse_iqm(bytes, file);
        if (fault.empty() && !iqm_poses_match(file, model))
            fault = "its joints are not the model's";
        if (fault.empty()) {
            // All of a file's animations or none of them.
            SceneModel added;
            // Work is charged to a copy, so a file that fails halfway uses up no keys and adds
            // nothing to the count of missing frame rates.
            IqmAnimationBudget spent = budget;
            fault = add_iqm_animations(file, spent, added);
            if (fault.empty()) {
                budget = spent;
                for (SceneAnimation& animation : added.animations)
                    scene.animations.push_back(std::move(animation));
            }
        }
        if (!fault.empty())
            scene.notes.push_back("animations '" + name + "' left out: " + fault);
    }
}

}  // namespace

std::string read_iqm(const std::string& path, qelt_mesh::FileReads& reads, SceneModel& scene) {
    IqmFile model;
    {
        // Scoped to this block so that the raw bytes are freed before the scene is built.
        std::string bytes;
        std::string fault = qelt_mesh::read_input(path, qelt_mesh::kDefaultMaxInputBytes, bytes);
        if (fault.empty())
            fault = parse_iqm(bytes, model);
        if (fault.empty() && model.meshes.empty())
            fault = iqm_animations_only(model.header) ? "it holds animations only, for a model beside it"
                                                      : "it has no meshes";
        if (!fault.empty())
            return fault;
    }
    IqmAnimationBudget budget;
    std::string fault = iqm_to_scene(model, reads.policy, budget, scene);
    if (!fault.empty())
        return fault;
    // Files beside the model are looked for only under an access policy, and only when there are
    // joints for them to move.
    if (reads.policy && !model.joints.empty())
        add_animation_files(path, model, reads, budget, scene);
    // Comes last, so the count includes the animation files that were accepted.
    if (budget.without_rate > 0)
        scene.notes.push_back(std::to_string(budget.without_rate) + " animation" +
                              (budget.without_rate == 1 ? " gives" : "s give") + " no frame rate; " +
                              std::to_string(int(kIqmDefaultFrameRate)) + " frames a second assumed");
    return "";
}

}  // namespace qelt_scene
