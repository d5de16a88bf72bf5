/*
 * Turns frame-by-frame Quake model data into glTF-style meshes and animation channels. Points,
 * directions and tag axes are first moved into glTF's axes. Frame 0 then becomes the base mesh and
 * each later frame a morph target holding its difference from it, so frame f is morph f - 1. The
 * channel builders rely on that numbering to key weights, or copy a tag's values, for a list of
 * frames at a steady rate. Separately, frame names are grouped into runs that can serve as
 * animations.
 */
#include "scene_read/md_frames.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace qelt_scene {

void md_direction(const float quake[3], float gltf[3]) {
    // Quake's left (+Y) is the glTF character's left (+X), up (+Z) is +Y,
    // forward (+X) is +Z: a cyclic change of axes, a proper rotation.
    float x = quake[1], y = quake[2], z = quake[0];
    // All three inputs are read before the first write, so quake and gltf may be the same array.
    gltf[0] = x;
    gltf[1] = y;
    gltf[2] = z;
}

// Only points are scaled; directions keep their length, so a unit normal stays a unit normal.
void md_point(const float quake[3], float gltf[3]) {
    md_direction(quake, gltf);
    for (int i = 0; i < 3; ++i)
        gltf[i] *= kQuakeUnitMetres;
}

namespace {

double length3(const double v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Makes the columns of m (column-major 3x3) orthonormal in order, the third
// as the cross product of the first two so that the result is a rotation.
bool orthonormalize(double m[9]) {
    double* a = m;
    double* b = m + 3;
    double* c = m + 6;
    double la = length3(a);
    // Written as a negated comparison so that a NaN length fails too, as it would not with la <=
    // 1e-12.
    if (!(la > 1e-12))
        return false;
    for (int i = 0; i < 3; ++i)
        a[i] /= la;
    // Takes out of b its part along a: with a = (1, 0, 0) and b = (0.1, 1, 0), dot is 0.1 and b
    // becomes (0, 1, 0). If b was parallel to a, nothing is left and the length test below fails.
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    for (int i = 0; i < 3; ++i)
        b[i] -= dot * a[i];
    double lb = length3(b);
    if (!(lb > 1e-12))
        return false;
    for (int i = 0; i < 3; ++i)
        b[i] /= lb;
    // The third column's input is overwritten, so mirrored axes still give a rotation, which a
    // quaternion needs.
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
    return true;
}

}  // namespace

void md_rotation(const float axes[9], float quaternion[4]) {
    // In glTF's axes the columns are the images of +X (Quake's left), +Y
    // (Quake's up) and +Z (Quake's forward).
    float gx[3], gy[3], gz[3];
    md_direction(axes + 3, gx);
    md_direction(axes + 6, gy);
    md_direction(axes + 0, gz);
    double m[9] = {gx[0], gx[1], gx[2], gy[0], gy[1], gy[2], gz[0], gz[1], gz[2]};
    // The identity is stored first, as the result for axes too short or too parallel to make a
    // rotation from.
    quaternion[0] = quaternion[1] = quaternion[2] = 0;
    quaternion[3] = 1;
    if (!orthonormalize(m))
        return;
    // Element (row r, column c) is m[c * 3 + r].
    auto at = [&](int r, int c) { return m[c * 3 + r]; };
    double trace = at(0, 0) + at(1, 1) + at(2, 2);
    double q[4];
    // Each branch divides by a component known to be well away from zero. No turn has trace 3, so
    // s = 4 and w = 1; a half turn about X has diagonal 1, -1, -1 and trace -1, so the next branch
    // gives s = 4 and x = 1, where w would be 0.
    if (trace > 0) {
        double s = std::sqrt(trace + 1.0) * 2;
        q[3] = 0.25 * s;
        q[0] = (at(2, 1) - at(1, 2)) / s;
        q[1] = (at(0, 2) - at(2, 0)) / s;
        q[2] = (at(1, 0) - at(0, 1)) / s;
    } else if (at(0, 0) > at(1, 1) && at(0, 0) > at(2, 2)) {
        double s = std::sqrt(1.0 + at(0, 0) - at(1, 1) - at(2, 2)) * 2;
        q[3] = (at(2, 1) - at(1, 2)) / s;
        q[0] = 0.25 * s;
        q[1] = (at(0, 1) + at(1, 0)) / s;
        q[2] = (at(0, 2) + at(2, 0)) / s;
    } else if (at(1, 1) > at(2, 2)) {
        double s = std::sqrt(1.0 + at(1, 1) - at(0, 0) - at(2, 2)) * 2;
        q[3] = (at(0, 2) - at(2, 0)) / s;
        q[0] = (at(0, 1) + at(1, 0)) / s;
        q[1] = 0.25 * s;
        q[2] = (at(1, 2) + at(2, 1)) / s;
    } else {
        double s = std::sqrt(1.0 + at(2, 2) - at(0, 0) - at(1, 1)) * 2;
        q[3] = (at(1, 0) - at(0, 1)) / s;
        q[0] = (at(0, 2) + at(2, 0)) / s;
        q[1] = (at(1, 2) + at(2, 1)) / s;
        q[2] = 0.25 * s;
    }
    double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i)
        quaternion[i] = static_cast<float>(q[i] / norm);
}

// Frame 0 must come first, since later frames are stored as differences from it, and the others in
// order, since a morph's place is its frame number less one. Each frame needs the same number of
// positions as frame 0.
void md_add_frame(SceneMesh& mesh, size_t frame, const std::string& name, const std::vector<float>& positions,
                  const std::vector<float>& normals) {
    if (frame == 0) {
        mesh.positions = positions;
        mesh.normals = normals;
        return;
    }
    SceneMorph morph;
    morph.name = name;
    morph.positions.resize(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
        morph.positions[i] = positions[i] - mesh.positions[i];
    // A frame whose normals are missing or differ in number from frame 0's gets a morph of
    // positions alone.
    if (!normals.empty() && normals.size() == mesh.normals.size()) {
        morph.normals.resize(normals.size());
        for (size_t i = 0; i < normals.size(); ++i)
            morph.normals[i] = normals[i] - mesh.normals[i];
    }
    mesh.morphs.push_back(std::move(morph));
    // With every weight at zero the mesh at rest shows frame 0.
    mesh.morph_weights.push_back(0.0f);
}

// frame_count must be at least 1, or the morph count wraps round, and fps must not be 0.
SceneChannel md_weights_channel(int node, const std::vector<size_t>& frames, float fps, size_t frame_count) {
    SceneChannel channel;
    channel.node = node;
    channel.path = ScenePath::kWeights;
    size_t morphs = frame_count - 1;
    channel.times.reserve(frames.size());
    channel.values.assign(frames.size() * morphs, 0.0f);
    for (size_t key = 0; key < frames.size(); ++key) {
        channel.times.push_back(static_cast<float>(key) / fps);
        // Each key owns a row of morphs weights. With 4 frames a row is 3 wide, so key 1 showing
        // frame 2 sets value 1 * 3 + 2 - 1 = 4. Frame 0 has no morph and leaves its row at zero.
        if (frames[key] > 0)
            channel.values[key * morphs + frames[key] - 1] = 1.0f;
    }
    return channel;
}

SceneChannel md_frame_channel(int node, ScenePath path, const std::vector<size_t>& frames, float fps,
                              const std::vector<float>& values) {
    SceneChannel channel;
    channel.node = node;
    channel.path = path;
    size_t width = path == ScenePath::kRotation ? 4 : 3;
    for (size_t key = 0; key < frames.size(); ++key) {
        channel.times.push_back(static_cast<float>(key) / fps);
        // Frame 2 of a rotation starts at value 8. The index is not checked here: the caller must
        // pass frames that values covers.
        const float* value = values.data() + frames[key] * width;
        channel.values.insert(channel.values.end(), value, value + width);
    }
    return channel;
}

namespace {

// A frame name split into its letters and the number ending it ("" when
// it has none).
void split_frame_name(const std::string& name, std::string& letters, std::string& digits) {
    // "run_12" gives "run" and "12"; a name of digits alone gives empty letters.
    size_t end = name.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1])))
        --end;
    letters = name.substr(0, end);
    digits = name.substr(end);
    while (!letters.empty() && (letters.back() == '_' || letters.back() == ' ' || letters.back() == '-'))
        letters.pop_back();
}

// The leading digits of a number of three or more ("pain101" is pain 1's
// frame 01), or "" for a shorter one.
std::string leading_digits(const std::string& digits) {
    return digits.size() >= 3 ? digits.substr(0, digits.size() - 2) : std::string();
}

}  // namespace

std::vector<MdFrameGroup> md_group_frames(const std::vector<std::string>& names) {
    std::vector<MdFrameGroup> groups;
    std::string letters, digits, last_letters, last_digits;
    bool same_leading = true;  // of the current group's frames
    // Names the last group from its first frame, so it must run before the next group is pushed.
    // "pain101" to "pain104" become "pain1", but "run099" to "run100" become just "run", as their
    // leading digits differ.
    auto finish = [&]() {
        MdFrameGroup& group = groups.back();
        std::string first_letters, first_digits;
        split_frame_name(names[group.first], first_letters, first_digits);
        group.name = first_letters;
        if (same_leading)
            group.name += leading_digits(first_digits);
        if (group.name.empty())
            group.name = "frames";
    };
    for (size_t i = 0; i < names.size(); ++i) {
        split_frame_name(names[i], letters, digits);
        bool starts = groups.empty() || letters != last_letters;
        // A name without a number has nothing to compare, so it stays in the group as long as the
        // letters match. Within one hundred a gap is allowed: 101 to 103 goes on, while a repeated
        // or lower number starts a new group.
        if (!starts && !digits.empty() && !last_digits.empty()) {
            unsigned long number = std::strtoul(digits.c_str(), nullptr, 10);
            unsigned long last = std::strtoul(last_digits.c_str(), nullptr, 10);
            bool leading_changes = leading_digits(digits) != leading_digits(last_digits);
            // 099 to 100 counts on; 104 to 201 starts pain 2.
            starts = number <= last || (leading_changes && number != last + 1);
            if (!starts && leading_changes)
                same_leading = false;
        }
        if (starts) {
            if (!groups.empty())
                finish();
            groups.push_back({});
            groups.back().first = i;
            same_leading = true;
        }
        ++groups.back().count;
        last_letters = letters;
        last_digits = digits;
    }
    if (!groups.empty())
        finish();
    // Names seen before get a count.
    std::map<std::string, int> seen;
    for (MdFrameGroup& group : groups) {
        // The second group called "run" becomes "run_2"; the first keeps its plain name.
        int times = ++seen[group.name];
        if (times > 1)
            group.name += "_" + std::to_string(times);
    }
    return groups;
}

}  // namespace qelt_scene
