/*
 * Turns the bytes of an IQM file into the plain arrays of IqmFile, and later expands single frames
 * of them into floats. The header is parsed first, then the place of each section to be read is
 * checked, and only then do the parsing steps run in a fixed order, each one filling its part of
 * the shared file_ and returning a fault text or an empty string. The first fault ends the parse
 * and leaves what was already stored, so the result is meant for use only after an empty string.
 * iqm_frame_channels relies on the counts checked here and checks nothing itself.
 */
#include "scene_read/iqm_parse.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qelt_scene {

namespace {

// These are the numbers stored in the file, so they cannot be reordered. kColor must stay the
// highest, as it sizes the table of found arrays and bounds the types looked at.
enum VertexArrayType : uint32_t { kPosition = 0, kTexcoord = 1, kNormal = 2, kTangent = 3, kBlendIndexes = 4,
                                  kBlendWeights = 5, kColor = 6 };
// The order carries meaning: format_bytes indexes its table by it, is_integer_format takes all up
// to kUint as integers, and anything above kDouble is refused as unknown.
enum ComponentFormat : uint32_t { kByte = 0, kUbyte, kShort, kUshort, kInt, kUint, kHalf, kFloat, kDouble };

// Record sizes in the file, not of the structs in memory. A joint is a name, a parent and 10
// floats, 8 + 40 = 48 bytes; a pose is a parent, a mask and two sets of 10 floats, 8 + 80 = 88.
constexpr size_t kMeshBytes = 24, kVertexArrayBytes = 20, kTriangleBytes = 12, kJointBytes = 48, kPoseBytes = 88,
                 kAnimBytes = 20;
// More components than any array type has; beyond it an array is taken
// for a fault rather than for data.
constexpr uint32_t kMaxComponents = 16;

// Assembles the word first and copies its bits over, since reading the bytes through a float
// pointer would break the aliasing and alignment rules.
float f32_at(const unsigned char* bytes) {
    uint32_t word = iqm_u32(bytes);
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// Keeps the bit pattern, so a stored 0xffffffff comes out as -1, the parent of a root.
int32_t i32_at(const unsigned char* bytes) {
    uint32_t word = iqm_u32(bytes);
    int32_t value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// Low byte first whatever the machine's own order: the bytes 0x34 0x12 give 0x1234.
uint16_t u16_at(const unsigned char* bytes) {
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// Widens a 16-bit float with 1 sign, 5 exponent and 10 mantissa bits. 0x3c00 has exponent 15 and
// mantissa 0, so it becomes 1024 * 2^(15 - 25) = 1. Infinities and NaN are passed on for
// all_finite to reject.
float half_to_float(uint16_t half) {
    int exponent = (half >> 10) & 0x1f;
    int mantissa = half & 0x3ff;
    float magnitude;
    // Exponent 0 means zero or a subnormal, which lacks the implied leading bit that the last
    // branch adds with 0x400.
    if (exponent == 0)
        magnitude = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else
        magnitude = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return (half & 0x8000) ? -magnitude : magnitude;
}

// Has no bounds check: the format must be known to be at most kDouble, which parse_vertex_arrays
// makes sure of before its first call.
size_t format_bytes(uint32_t format) {
    static const size_t kBytes[] = {1, 1, 2, 2, 4, 4, 2, 4, 8};
    return kBytes[format];
}

bool is_integer_format(uint32_t format) {
    return format <= kUint;
}

// One component as a number; integers as they are, or scaled to [-1, 1]
// (signed) or [0, 1] (unsigned) when normalized.
double component_at(const unsigned char* bytes, uint32_t format, bool normalized) {
    // The integer cases only set value and range and fall out to the scaling at the end; the
    // floating-point cases return at once, so normalized has no effect on them.
    double value = 0, range = 1;
    switch (format) {
    case kByte: value = int8_t(bytes[0]); range = 127; break;
    case kUbyte: value = bytes[0]; range = 255; break;
    case kShort: value = int16_t(u16_at(bytes)); range = 32767; break;
    case kUshort: value = u16_at(bytes); range = 65535; break;
    case kInt: value = i32_at(bytes); range = 2147483647.0; break;
    case kUint: value = iqm_u32(bytes); range = 4294967295.0; break;
    case kHalf: return half_to_float(u16_at(bytes));
    case kFloat: return f32_at(bytes);
    // Only kDouble gets here, as larger formats were refused earlier. The two halves are joined
    // low word first.
    default: {
        uint64_t word = uint64_t(iqm_u32(bytes)) | uint64_t(iqm_u32(bytes + 4)) << 32;
        double wide;
        // A NaN fails the comparison below and so also becomes infinity, which all_finite then
        // rejects.
        std::memcpy(&wide, &word, sizeof(wide));
        // Past float's range is not finite, rather than undefined.
        return std::fabs(wide) <= std::numeric_limits<float>::max() ? wide
                                                                     : std::numeric_limits<double>::infinity();
    }
    }
    // The signed types reach one step further below zero than above it: a byte of -128 gives -128
    // / 127, about -1.008, and is clamped to -1.
    return normalized ? std::max(value / range, -1.0) : value;
}

// True for no values at all, so an array of a file without vertices passes.
bool all_finite(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

// Serves a single parse. It keeps a pointer into the caller's bytes and a reference to the
// caller's file, so both must outlive it.
class Parser {
public:
    Parser(const std::string& bytes, IqmFile& file)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()), file_(file) {}

    // The steps read without further bounds checks on their sections, so the fits calls here must
    // all come before the loop that runs them.
    std::string parse() {
        std::string fault = parse_iqm_header(data_, size_, file_.header);
        if (!fault.empty())
            return fault;
        const IqmHeader& h = file_.header;
        if (h.filesize > size_)
            return "it is cut short";
        // From here on the limit is the size the header states, so bytes after it are ignored and
        // no section may reach into them. A stated size smaller than the header itself is raised
        // to the header's.
        size_ = std::max<size_t>(h.filesize, kIqmHeaderBytes);
        // Every section is checked against the file before any is read.
        if (!fits(h.ofs_text, h.num_text, 1))
            return "its text runs past its end";
        if (!fits(h.ofs_meshes, h.num_meshes, kMeshBytes))
            return "its meshes run past its end";
        if (!fits(h.ofs_vertexarrays, h.num_vertexarrays, kVertexArrayBytes))
            return "its vertex arrays run past its end";
        if (!fits(h.ofs_triangles, h.num_triangles, kTriangleBytes))
            return "its triangles run past its end";
        if (!fits(h.ofs_joints, h.num_joints, kJointBytes))
            return "its joints run past its end";
        if (!fits(h.ofs_poses, h.num_poses, kPoseBytes))
            return "its poses run past its end";
        if (!fits(h.ofs_anims, h.num_anims, kAnimBytes))
            return "its animations run past its end";
        // The product is formed in 64 bits, as two 32-bit counts can exceed 32 bits when
        // multiplied. Each value takes 2 bytes.
        if (h.num_frames > 0 && !fits(h.ofs_frames, uint64_t(h.num_frames) * h.num_framechannels, 2))
            return "its frames run past its end";
        // Meshes must come after vertex arrays and triangles, because parse_meshes looks at the
        // positions and corners those two have stored.
        for (std::string (Parser::*step)() : {&Parser::parse_vertex_arrays, &Parser::parse_triangles,
                                              &Parser::parse_meshes, &Parser::parse_joints, &Parser::parse_poses,
                                              &Parser::parse_anims}) {
            fault = (this->*step)();
            if (!fault.empty())
                return fault;
        }
        return "";
    }

private:
    // Whether count items of item_bytes each at offset lie inside the
    // file; no product is formed that could overflow.
    bool fits(uint64_t offset, uint64_t count, uint64_t item_bytes) const {
        // An empty section passes whatever its offset says, since nothing will be read from it.
        if (count == 0)
            return true;
        // The offset is compared first so that the subtraction cannot wrap. With a size of 100, an
        // offset of 40 and items of 24 bytes, 60 / 24 leaves room for 2 items and a count of 3
        // fails. item_bytes must not be 0.
        return offset <= size_ && count <= (size_ - offset) / item_bytes;
    }

    // The name at offset into the text, or false when it runs past it.
    bool text_at(uint32_t offset, std::string& name) const {
        const IqmHeader& h = file_.header;
        // A file without text can still hold meshes, joints and animations: their name offset of 0
        // then stands for an empty name.
        if (h.num_text == 0 && offset == 0) {
            name.clear();
            return true;
        }
        if (offset >= h.num_text)
            return false;
        const char* start = reinterpret_cast<const char*>(data_ + h.ofs_text + offset);
        // The search stops at the end of the text section, so a last name without its closing zero
        // is a fault rather than a read into whatever follows.
        const void* end = std::memchr(start, 0, h.num_text - offset);
        if (!end)
            return false;
        name.assign(start, static_cast<const char*>(end));
        return true;
    }

    // Works in three passes: note where each wanted array lies, check the arrays against each
    // other, then decode. Nothing is stored in file_ until the checks on layout have passed.
    std::string parse_vertex_arrays() {
        const IqmHeader& h = file_.header;
        // One entry for each type number, so the type read from the file serves as the index once
        // it is known to be at most kColor.
        struct Found {
            bool present = false;
            uint32_t format = 0, size = 0, offset = 0;
        } found[kColor + 1];
        for (uint32_t i = 0; i < h.num_vertexarrays; ++i) {
            const unsigned char* at = data_ + h.ofs_vertexarrays + size_t(i) * kVertexArrayBytes;
            uint32_t type = iqm_u32(at), format = iqm_u32(at + 8), size = iqm_u32(at + 12),
                     offset = iqm_u32(at + 16);
            // Tangents and custom arrays are not carried over.
            if (type > kColor || type == kTangent || found[type].present)
                continue;
            std::string what = "its vertex array " + std::to_string(i);
            // Must stay ahead of the fits call below, which looks the format up in format_bytes.
            if (format > kDouble)
                return what + " has an unknown component type";
            // Refusing 0 also keeps the item size given to fits from being 0, which it divides by.
            if (size == 0 || size > kMaxComponents)
                return what + " has " + std::to_string(size) + " components";
            // The components of a vertex are packed without gaps, so three floats take 12 bytes a
            // vertex. Passing this also ties num_vertexes to the file's size, which bounds the
            // memory decode asks for.
            if (!fits(offset, h.num_vertexes, uint64_t(size) * format_bytes(format)))
                return what + " runs past its end";
            found[type] = Found{true, format, size, offset};
        }
        // The fewest components each type may have, indexed by type number. Colors may do without
        // alpha; the entry for tangents is never used, as they are not recorded above.
        const uint32_t kNeeded[] = {3, 2, 3, 0, 1, 1, 3};
        const char* kNames[] = {"positions", "texture coordinates", "normals", "", "blend indexes", "blend weights",
                                "colors"};
        for (uint32_t type = 0; type <= kColor; ++type)
            if (found[type].present && found[type].size < kNeeded[type])
                return std::string("its ") + kNames[type] + " have " + std::to_string(found[type].size) +
                       " components";
        // Indexes and weights are read as pairs slot by slot, so one without the other, or with
        // another number of slots, has no meaning.
        if (found[kBlendIndexes].present != found[kBlendWeights].present)
            return found[kBlendIndexes].present ? "its blend indexes have no weights"
                                                : "its blend weights have no indexes";
        if (found[kBlendIndexes].present && found[kBlendIndexes].size != found[kBlendWeights].size)
            return "its blend indexes and weights differ in number";
        // The indexes end up as uint32_t, and a fraction would be silently cut off.
        if (found[kBlendIndexes].present && !is_integer_format(found[kBlendIndexes].format))
            return "its blend indexes are not integers";

        // Stores the first keep components of each vertex and steps over the rest: positions of 4
        // components advance by 4 but yield 3. keep must not exceed the array's size, which the
        // table of needed components ensures. Returns false when a decoded value is not finite.
        auto decode = [&](const Found& array, size_t keep, bool normalized, std::vector<float>& out) {
            size_t step = format_bytes(array.format);
            out.resize(size_t(h.num_vertexes) * keep);
            for (size_t v = 0; v < h.num_vertexes; ++v) {
                const unsigned char* at = data_ + array.offset + v * array.size * step;
                for (size_t c = 0; c < keep; ++c)
                    out[v * keep + c] = float(component_at(at + c * step, array.format, normalized));
            }
            return all_finite(out.data(), out.size());
        };
        if (found[kPosition].present && !decode(found[kPosition], 3, false, file_.positions))
            return "its positions are not all finite";
        if (found[kNormal].present && !decode(found[kNormal], 3, false, file_.normals))
            return "its normals are not all finite";
        if (found[kTexcoord].present && !decode(found[kTexcoord], 2, false, file_.texcoords))
            return "its texture coordinates are not all finite";
        // Colors are decoded as normalized, so an unsigned byte of 255 becomes 1. Components past
        // the fourth are dropped.
        if (found[kColor].present) {
            std::vector<float> colors;
            size_t keep = std::min<size_t>(found[kColor].size, 4);
            if (!decode(found[kColor], keep, true, colors))
                return "its colors are not all finite";
            // Filling with 1 first gives colors of three components an alpha of 1, since the copy
            // below then leaves the fourth value alone.
            file_.colors.assign(size_t(h.num_vertexes) * 4, 1.0f);
            for (size_t v = 0; v < h.num_vertexes; ++v)
                std::memcpy(&file_.colors[v * 4], &colors[v * keep], keep * sizeof(float));
        }
        // The weights are decoded first, because whether an index is checked at all depends on the
        // weight of its slot.
        if (found[kBlendIndexes].present) {
            size_t slots = found[kBlendIndexes].size;
            if (!decode(found[kBlendWeights], slots, true, file_.blend_weights))
                return "its blend weights are not all finite";
            const Found& indexes = found[kBlendIndexes];
            size_t step = format_bytes(indexes.format);
            file_.blend_slots = slots;
            file_.blend_indexes.resize(file_.blend_weights.size());
            // Runs over all slots of all vertices in one count, which works because the array is
            // packed: with 4 slots, i = 9 is slot 1 of vertex 2.
            for (size_t i = 0; i < file_.blend_indexes.size(); ++i) {
                float weight = file_.blend_weights[i];
                if (weight < 0)
                    return "its vertex " + std::to_string(i / slots) + " has a negative weight";
                // A slot of no weight may name any joint; it is dropped.
                double joint = component_at(data_ + indexes.offset + i * step, indexes.format, false);
                // A double holds every 32-bit integer exactly, so the comparison does not round.
                // Negative and too large indexes are turned away before the cast below.
                if (weight > 0 && (joint < 0 || joint >= double(h.num_joints)))
                    return "its vertex " + std::to_string(i / slots) + " has a joint past the joints";
                file_.blend_indexes[i] = weight > 0 ? uint32_t(joint) : 0;
            }
        }
        return "";
    }

    // Reads the corners as one flat list, so corner i belongs to triangle i / 3. The indexes count
    // from the file's first vertex, not from a mesh's.
    std::string parse_triangles() {
        const IqmHeader& h = file_.header;
        file_.triangles.resize(size_t(h.num_triangles) * 3);
        for (size_t i = 0; i < file_.triangles.size(); ++i) {
            uint32_t vertex = iqm_u32(data_ + h.ofs_triangles + i * 4);
            if (vertex >= h.num_vertexes)
                return "its triangle " + std::to_string(i / 3) + " has a vertex past the vertices";
            file_.triangles[i] = vertex;
        }
        return "";
    }

    // Fills each mesh's ranges and proves that its triangles stay within its own vertices;
    // add_mesh relies on this when it copies those ranges and renumbers the corners.
    std::string parse_meshes() {
        const IqmHeader& h = file_.header;
        // Also refuses meshes in a file whose position array covers no vertices, as positions is
        // empty then too.
        if (h.num_meshes > 0 && file_.positions.empty())
            return "it has meshes but no positions";
        file_.meshes.resize(h.num_meshes);
        // Meshes that share vertices or triangles could make the work grow
        // with their number times the file's size.
        uint64_t vertices = 0, triangles = 0;
        for (uint32_t i = 0; i < h.num_meshes; ++i) {
            const unsigned char* at = data_ + h.ofs_meshes + size_t(i) * kMeshBytes;
            IqmMesh& mesh = file_.meshes[i];
            std::string what = "its mesh " + std::to_string(i);
            if (!text_at(iqm_u32(at), mesh.name) || !text_at(iqm_u32(at + 4), mesh.material))
                return what + " has a name past its text";
            mesh.first_vertex = iqm_u32(at + 8);
            mesh.num_vertexes = iqm_u32(at + 12);
            mesh.first_triangle = iqm_u32(at + 16);
            mesh.num_triangles = iqm_u32(at + 20);
            // Added in 64 bits, since a first vertex near the 32-bit limit plus a count could wrap
            // to a small number and pass.
            if (uint64_t(mesh.first_vertex) + mesh.num_vertexes > h.num_vertexes)
                return what + " has vertices past the vertices";
            if (uint64_t(mesh.first_triangle) + mesh.num_triangles > h.num_triangles)
                return what + " has triangles past the triangles";
            vertices += mesh.num_vertexes;
            triangles += mesh.num_triangles;
            // The totals are compared, not the ranges: with 100 vertices in the file, two meshes
            // of 60 each add up to 120 and must share some. Checking before the loop below keeps
            // the corners visited over all meshes within the file's own triangles.
            if (vertices > h.num_vertexes || triangles > h.num_triangles)
                return "its meshes overlap";
            for (size_t t = mesh.first_triangle; t < size_t(mesh.first_triangle) + mesh.num_triangles; ++t)
                for (size_t c = 0; c < 3; ++c) {
                    uint32_t vertex = file_.triangles[t * 3 + c];
                    // The first test keeps the unsigned subtraction from wrapping. For a mesh of 5
                    // vertices from 10, vertex 14 gives 4 and passes, while 15 gives 5 and fails.
                    if (vertex < mesh.first_vertex || vertex - mesh.first_vertex >= mesh.num_vertexes)
                        return "its triangle " + std::to_string(t) + " has a vertex outside its mesh";
                }
        }
        return "";
    }

    // Only the range of each parent is checked in the loop, as a parent may be a joint not read
    // yet. Loops are looked for once all are in.
    std::string parse_joints() {
        const IqmHeader& h = file_.header;
        file_.joints.resize(h.num_joints);
        for (uint32_t i = 0; i < h.num_joints; ++i) {
            const unsigned char* at = data_ + h.ofs_joints + size_t(i) * kJointBytes;
            IqmJoint& joint = file_.joints[i];
            std::string what = "its joint " + std::to_string(i);
            if (!text_at(iqm_u32(at), joint.name))
                return what + " has a name past its text";
            joint.parent = i32_at(at + 4);
            // -1 marks a root; other negative numbers are faults. The cast is reached only for
            // numbers that are not negative.
            if (joint.parent < -1 || (joint.parent >= 0 && uint32_t(joint.parent) >= h.num_joints))
                return what + " has a parent past the joints";
            // Translation, rotation and scale follow one another as 3, 4 and 3 floats, so one
            // check covers all ten before they are split up.
            float values[10];
            for (int c = 0; c < 10; ++c)
                values[c] = f32_at(at + 8 + 4 * c);
            if (!all_finite(values, 10))
                return what + " has a value that is not finite";
            std::memcpy(joint.translate, values, sizeof(joint.translate));
            std::memcpy(joint.rotate, values + 3, sizeof(joint.rotate));
            std::memcpy(joint.scale, values + 7, sizeof(joint.scale));
        }
        return check_hierarchy();
    }

    // Parents may come in any order but must not loop: each joint's chain
    // is walked once, marking joints as it goes.
    std::string check_hierarchy() const {
        // kOnPath marks the joints of the walk in progress, kDone those known to lead to a root.
        enum State : unsigned char { kUnseen, kOnPath, kDone };
        std::vector<unsigned char> state(file_.joints.size(), kUnseen);
        std::vector<size_t> path;
        for (size_t start = 0; start < file_.joints.size(); ++start) {
            path.clear();
            size_t joint = start;
            for (;;) {
                // Joining a finished chain ends the walk, so each joint is entered once. With
                // parents 1, 2 and -1, the walk from joint 0 settles all three and the other two
                // starts stop here at once.
                if (state[joint] == kDone)
                    break;
                // Meeting a joint of the current walk again means a loop: with parents 1 and 0,
                // the walk goes 0, 1 and back to 0.
                if (state[joint] == kOnPath)
                    return "its joint " + std::to_string(joint) + " is its own ancestor";
                state[joint] = kOnPath;
                path.push_back(joint);
                if (file_.joints[joint].parent < 0)
                    break;
                joint = size_t(file_.joints[joint].parent);
            }
            // Needed before the next start, as a joint left at kOnPath would be taken for a loop
            // by any later walk that reaches it.
            for (size_t on_path : path)
                state[on_path] = kDone;
        }
        return "";
    }

    // Reads the poses, counts the channels they animate and then copies the frame values. The
    // parents are checked for range only; iqm_poses_match later compares them with the joints.
    std::string parse_poses() {
        const IqmHeader& h = file_.header;
        file_.poses.resize(h.num_poses);
        uint64_t channels = 0;
        for (uint32_t i = 0; i < h.num_poses; ++i) {
            const unsigned char* at = data_ + h.ofs_poses + size_t(i) * kPoseBytes;
            IqmPose& pose = file_.poses[i];
            std::string what = "its pose " + std::to_string(i);
            pose.parent = i32_at(at);
            if (pose.parent < -1 || (pose.parent >= 0 && uint32_t(pose.parent) >= h.num_poses))
                return what + " has a parent past the poses";
            // Only ten channels exist, so higher bits are cleared and cannot add to the count.
            pose.mask = iqm_u32(at + 4) & 0x3ff;
            for (int c = 0; c < 10; ++c) {
                pose.offset[c] = f32_at(at + 8 + 4 * c);
                pose.scale[c] = f32_at(at + 48 + 4 * c);
            }
            // Covers channels outside the mask too, since their offset is used as the value of
            // every frame.
            if (!all_finite(pose.offset, 10) || !all_finite(pose.scale, 10))
                return what + " has a value that is not finite";
            for (int c = 0; c < 10; ++c) {
                if (!((pose.mask >> c) & 1))
                    continue;
                ++channels;
                // A channel's values run from offset to offset + 65535 scale.
                if (!std::isfinite(pose.offset[c] + pose.scale[c] * 65535.0f))
                    return what + " has a value that is not finite";
            }
        }
        // iqm_frame_channels takes one stored value for each set bit, so the counts must agree or
        // it would drift out of its frame. Masks of 0x007 and 0x3ff make 3 + 10 = 13 channels.
        if (channels != h.num_framechannels)
            return "its frames hold " + std::to_string(h.num_framechannels) + " channels, its poses animate " +
                   std::to_string(channels);
        file_.frames.resize(size_t(h.num_frames) * h.num_framechannels);
        for (size_t i = 0; i < file_.frames.size(); ++i)
            file_.frames[i] = u16_at(data_ + h.ofs_frames + 2 * i);
        return "";
    }

    // Records each animation as a run of frames in the shared list, without copying any values.
    std::string parse_anims() {
        const IqmHeader& h = file_.header;
        if (h.num_anims > 0 && h.num_poses == 0)
            return "it has animations but no poses";
        file_.anims.resize(h.num_anims);
        for (uint32_t i = 0; i < h.num_anims; ++i) {
            const unsigned char* at = data_ + h.ofs_anims + size_t(i) * kAnimBytes;
            IqmAnim& anim = file_.anims[i];
            std::string what = "its animation " + std::to_string(i);
            if (!text_at(iqm_u32(at), anim.name))
                return what + " has a name past its text";
            anim.first_frame = iqm_u32(at + 4);
            anim.num_frames = iqm_u32(at + 8);
            anim.framerate = f32_at(at + 12);
            // add_iqm_animations asks for first_frame plus a number below num_frames, so this
            // keeps each of those frames inside the stored ones.
            if (uint64_t(anim.first_frame) + anim.num_frames > h.num_frames)
                return what + " has frames past the frames";
            // Zero and negative rates pass here; add_iqm_animations replaces them with its
            // default.
            if (!std::isfinite(anim.framerate))
                return what + " has a frame rate that is not finite";
        }
        return "";
    }

    const unsigned char* data_;
    // Starts as the number of bytes given, then becomes the limit taken from the header that fits
    // works with.
    size_t size_;
    IqmFile& file_;
};

}  // namespace

std::string parse_iqm(const std::string& bytes, IqmFile& file) {
    // Clears what an earlier parse left, because arrays missing from this file are never written
    // and must read as empty.
    file = IqmFile();
    return Parser(bytes, file).parse();
}

// Undoes the packing of one frame: each pose gets ten values, whether its channels are animated or
// fixed. The frame is not checked against the header.
void iqm_frame_channels(const IqmFile& file, uint32_t frame, std::vector<float>& channels) {
    channels.resize(file.poses.size() * 10);
    // Frames are stored back to back: with 13 channels each, frame 2 starts at value 26.
    const uint16_t* values = file.frames.data() + size_t(frame) * file.header.num_framechannels;
    for (size_t p = 0; p < file.poses.size(); ++p) {
        const IqmPose& pose = file.poses[p];
        for (int c = 0; c < 10; ++c) {
            float value = pose.offset[c];
            // The pointer moves on only for set bits, so poses and channels must be visited in
            // exactly this order. An offset of -1, a scale of 0.5 and a stored 6 give 2.
            if ((pose.mask >> c) & 1)
                value += pose.scale[c] * float(*values++);
            channels[p * 10 + c] = value;
        }
    }
}

}  // namespace qelt_scene
