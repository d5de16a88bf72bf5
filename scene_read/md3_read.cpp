// MD3 files, and Quake 3 players made of three of them. The input
// lower.md3 (or lower_1.md3, …) stands for the whole player: upper.md3 and
// head.md3 beside it hang from its tags, lower's tag_torso carrying upper
// and upper's tag_head carrying head, each tag a node that moves frame by
// frame so that the parts stay joined. Any other MD3, upper.md3 and
// head.md3 among them, is read alone, its tags as nodes to hang things
// from. Animations come from the player's animation.cfg beside it, else one
// plays every frame at 10 per second; textures from the parts' .skin files
// beside them, else from the surfaces' shader names.
#include <cctype>
#include <cstring>
#include <map>

#include "files/paths.h"
#include "formats/display_text.h"
#include "scene_read/md3_config.h"
#include "scene_read/md3_part.h"
#include "scene_read/md_frames.h"
#include "scene_read/md_material.h"
#include "scene_read/read_scene.h"

namespace qelt_scene {

namespace {

enum class Role { kLower, kUpper, kHead, kOther };

struct PartFile {
    std::string file;    // its name in the input's folder
    std::string prefix;  // "lower", "upper" or "head" as the name spells it; the stem for another
    Role role = Role::kOther;
    Md3Part part;
    int node = -1;
    std::vector<int> tag_nodes;  // by the part's tags
};

bool starts_lower(const std::string& name, const char* word) {
    size_t length = std::char_traits<char>::length(word);
    if (name.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != word[i])
            return false;
    return true;
}

Role role_of(const std::string& name, std::string& prefix) {
    static const struct {
        const char* word;
        Role role;
    } kRoles[] = {{"lower", Role::kLower}, {"upper", Role::kUpper}, {"head", Role::kHead}};
    for (const auto& entry : kRoles) {
        size_t length = std::char_traits<char>::length(entry.word);
        // "lower.md3" and the lower levels of detail "lower_1.md3".
        if (starts_lower(name, entry.word) && (name[length] == '.' || name[length] == '_')) {
            prefix = name.substr(0, length);
            return entry.role;
        }
    }
    std::string extension;
    qelt_mesh::split_extension(name, prefix, extension);
    return Role::kOther;
}

// word ("upper") spelt in the case of spelt ("LOWER", "Lower", "lower").
std::string in_case_of(const std::string& spelt, const char* word) {
    std::string result = word;
    bool all_upper = true;
    for (char c : spelt)
        all_upper = all_upper && std::isupper(static_cast<unsigned char>(c));
    for (size_t i = 0; i < result.size(); ++i)
        if (all_upper || (i == 0 && std::isupper(static_cast<unsigned char>(spelt[0]))))
            result[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[i])));
    return result;
}

// Reads name from the input's folder; a file that is not there is no fault
// (found stays false), one the policy refuses is.
std::string read_beside(qelt_mesh::FileReads& reads, const char* label, const std::string& name, std::string& bytes,
                        bool& found) {
    found = false;
    if (!reads.policy ||
        qelt_mesh::check_path_reason(*reads.policy, name, reads.base) == qelt_mesh::kReasonNotFound)
        return "";
    std::string fault = qelt_mesh::read_path(reads, label, name, bytes);
    found = fault.empty();
    return fault;
}

int find_tag(const PartFile& part, const char* name) {
    for (size_t t = 0; t < part.part.tags.size(); ++t)
        if (starts_lower(part.part.tags[t].name, name) && part.part.tags[t].name.size() == std::strlen(name))
            return part.tag_nodes[t];
    return -1;
}

// The part's node under parent, its meshes and materials, and a node for
// each of its tags.
void add_part(PartFile& file, int parent, const std::map<std::string, std::string>& skin,
              qelt_mesh::FileReads& reads, SceneModel& scene) {
    SceneNode node;
    node.name = file.prefix;
    node.parent = parent;
    for (Md3Surface& surface : file.part.surfaces) {
        std::string lower = surface.name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto skinned = skin.find(lower);
        surface.mesh.material = md_material(scene, reads, skinned != skin.end() ? skinned->second : surface.shader);
        node.meshes.push_back(static_cast<int>(scene.meshes.size()));
        scene.meshes.push_back(std::move(surface.mesh));
    }
    file.node = static_cast<int>(scene.nodes.size());
    scene.nodes.push_back(std::move(node));
    for (const Md3Tag& tag : file.part.tags) {
        SceneNode tag_node;
        tag_node.name = tag.name;
        tag_node.parent = file.node;
        for (int i = 0; i < 3; ++i)
            tag_node.translation[i] = tag.translations[i];
        for (int i = 0; i < 4; ++i)
            tag_node.rotation[i] = tag.rotations[i];
        file.tag_nodes.push_back(static_cast<int>(scene.nodes.size()));
        scene.nodes.push_back(std::move(tag_node));
    }
}

// Frames of one part that an animation shows, one after another.
struct PartRun {
    size_t part = 0;
    std::vector<size_t> frames;
    float fps = kMdDefaultFps;
};

struct PlannedAnimation {
    std::string name;
    std::vector<PartRun> runs;
};

// The channels that show a run's frames: the part's morph weights, and its
// tags' movements.
void add_run(const PartFile& file, const PartRun& run, SceneAnimation& animation) {
    if (file.part.frames < 2)
        return;
    if (!file.part.surfaces.empty())
        animation.channels.push_back(md_weights_channel(file.node, run.frames, run.fps, file.part.frames));
    for (size_t t = 0; t < file.part.tags.size(); ++t) {
        const Md3Tag& tag = file.part.tags[t];
        animation.channels.push_back(
            md_frame_channel(file.tag_nodes[t], ScenePath::kTranslation, run.frames, run.fps, tag.translations));
        animation.channels.push_back(
            md_frame_channel(file.tag_nodes[t], ScenePath::kRotation, run.frames, run.fps, tag.rotations));
    }
}

bool moves(Md3Body body, Role role) {
    switch (body) {
    case Md3Body::kBoth:
        return role == Role::kLower || role == Role::kUpper;
    case Md3Body::kTorso:
        return role == Role::kUpper;
    case Md3Body::kLegs:
        return role == Role::kLower;
    }
    return false;
}

// The animations of animation.cfg, each moving the parts it is for.
std::vector<PlannedAnimation> plan_configured(const std::vector<Md3Animation>& configured,
                                              const std::vector<PartFile>& parts, SceneModel& scene) {
    std::vector<PlannedAnimation> planned;
    for (const Md3Animation& entry : configured) {
        PlannedAnimation animation;
        animation.name = entry.name;
        long count = entry.count < 0 ? -entry.count : entry.count;
        for (size_t p = 0; p < parts.size(); ++p) {
            const PartFile& file = parts[p];
            if (!moves(entry.body, file.role) || count == 0)
                continue;
            if (entry.first < 0 || static_cast<unsigned long>(entry.first + count) > file.part.frames) {
                scene.notes.push_back("animation.cfg's " + entry.name + " runs past the " +
                                      std::to_string(file.part.frames) + " frames of " + file.file);
                continue;
            }
            PartRun run;
            run.part = p;
            // As the game does, a rate of 0 is one frame a second.
            run.fps = entry.fps > 0 ? entry.fps : 1.0f;
            run.frames.resize(static_cast<size_t>(count));
            for (long k = 0; k < count; ++k)
                run.frames[size_t(k)] = size_t(entry.count > 0 ? entry.first + k : entry.first + count - 1 - k);
            animation.runs.push_back(std::move(run));
        }
        if (!animation.runs.empty())
            planned.push_back(std::move(animation));
    }
    return planned;
}

// One animation of every part's frames, for a model without animation.cfg.
std::vector<PlannedAnimation> plan_all_frames(const std::vector<PartFile>& parts) {
    PlannedAnimation animation;
    animation.name = "frames";
    for (size_t p = 0; p < parts.size(); ++p) {
        if (parts[p].part.frames < 2)
            continue;
        PartRun run;
        run.part = p;
        for (size_t f = 0; f < parts[p].part.frames; ++f)
            run.frames.push_back(f);
        animation.runs.push_back(std::move(run));
    }
    if (animation.runs.empty())
        return {};
    return {animation};
}

// The textures of a part's .skin file beside it: the game's
// "lower_default.skin" for a player's part, "NAME_default.skin" or
// DarkPlaces' "NAME.md3_0.skin" for another model.
std::string read_skin(qelt_mesh::FileReads& reads, const PartFile& file, std::map<std::string, std::string>& skin) {
    std::vector<std::string> names = {file.prefix + "_default.skin"};
    if (file.role == Role::kOther)
        names.push_back(file.file + "_0.skin");
    for (const std::string& name : names) {
        std::string text;
        bool found = false;
        std::string fault = read_beside(reads, "skin", name, text, found);
        if (!fault.empty())
            return fault;
        if (found) {
            skin = parse_skin(text);
            return "";
        }
    }
    return "";
}

}  // namespace

std::string read_md3(const std::string& path, qelt_mesh::FileReads& reads, SceneModel& scene) {
    PartFile input;
    input.file = qelt_mesh::file_name_of(path);
    input.role = role_of(input.file, input.prefix);
    const Role role = input.role;
    const std::string prefix = input.prefix;
    std::string bytes;
    std::string fault = qelt_mesh::read_input(path, qelt_mesh::kDefaultMaxInputBytes, bytes);
    if (!fault.empty())
        return fault;
    size_t vertex_frames = 0;
    fault = read_md3_part(bytes, vertex_frames, input.part);
    if (!fault.empty())
        return fault;
    std::vector<PartFile> parts;
    parts.push_back(std::move(input));

    if (role == Role::kLower) {
        std::string rest = parts[0].file.substr(prefix.size());
        const struct {
            const char* word;
            Role role;
        } kCompanions[] = {{"upper", Role::kUpper}, {"head", Role::kHead}};
        for (const auto& companion : kCompanions) {
            PartFile part;
            part.prefix = in_case_of(prefix, companion.word);
            part.file = part.prefix + rest;
            part.role = companion.role;
            bool found = false;
            fault = read_beside(reads, "part", part.file, bytes, found);
            if (!fault.empty())
                return fault;
            if (!found) {
                scene.notes.push_back("no " + part.file + " beside it: the player is without it");
                continue;
            }
            fault = read_md3_part(bytes, vertex_frames, part.part);
            if (!fault.empty())
                return part.file + " beside it: " + fault;
            parts.push_back(std::move(part));
        }
    }

    for (PartFile& file : parts) {
        std::map<std::string, std::string> skin;
        fault = read_skin(reads, file, skin);
        if (!fault.empty())
            return fault;
        int parent = -1;
        const char* tag = file.role == Role::kUpper ? "tag_torso" : file.role == Role::kHead ? "tag_head" : nullptr;
        if (tag && file.role != parts[0].role) {
            // Hangs from the part before it: upper from lower, head from upper
            // (or from lower, when upper is missing).
            const PartFile& holder = file.role == Role::kHead && parts[1].role == Role::kUpper ? parts[1] : parts[0];
            parent = find_tag(holder, tag);
            if (parent < 0) {
                scene.notes.push_back(holder.file + " has no " + tag + ": " + file.file + " hangs from its origin");
                parent = holder.node;
            }
        }
        add_part(file, parent, skin, reads, scene);
    }

    std::vector<Md3Animation> configured;
    if (role == Role::kLower || role == Role::kUpper) {
        std::string text;
        bool found = false;
        fault = read_beside(reads, "animations", "animation.cfg", text, found);
        if (!fault.empty())
            return fault;
        if (found)
            configured = parse_animation_config(text);
    }
    std::vector<PlannedAnimation> planned =
        configured.empty() ? plan_all_frames(parts) : plan_configured(configured, parts, scene);
    // Counted before any is built: each key holds a weight for every morph
    // and 7 values for every tag.
    size_t values = 0;
    for (const PlannedAnimation& animation : planned)
        for (const PartRun& run : animation.runs) {
            const Md3Part& part = parts[run.part].part;
            values += run.frames.size() * ((part.frames - 1) + 7 * part.tags.size());
        }
    if (values > kMaxMdAnimationValues)
        return "its animations would hold more than the " + std::to_string(kMaxMdAnimationValues) +
               " values they may";
    for (const PlannedAnimation& plan : planned) {
        SceneAnimation animation;
        animation.name = plan.name;
        for (const PartRun& run : plan.runs)
            add_run(parts[run.part], run, animation);
        if (!animation.channels.empty())
            scene.animations.push_back(std::move(animation));
    }
    return "";
}

}  // namespace qelt_scene
