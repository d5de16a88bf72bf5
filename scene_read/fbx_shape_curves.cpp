// Binary FBX (7.x) as far as shape curves need it: the file is a list of
// node records, each with an absolute end offset, properties and child
// records. Only the few records on the way to the curves are entered
// (Objects and Connections, a take's Properties70, a curve's keys), so
// the walk goes four levels deep at most and skips the geometry whole;
// every offset and length is checked against its parent's end before it is
// read, and an array is inflated only when its curve is used, within a
// budget.
#include "scene_read/fbx_shape_curves.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>

namespace qelt_scene {

namespace {

constexpr char kMagic[] = "Kaydara FBX Binary  ";  // then NUL, 0x1A, 0x00
constexpr size_t kHeaderBytes = 27;
constexpr double kTicksPerSecond = 46186158000.0;
// What the curves' arrays may inflate to, together.
constexpr uint64_t kMaxArrayBytes = uint64_t(256) << 20;

uint64_t load_le(const unsigned char* p, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = bytes; i-- > 0;)
        value = value << 8 | p[i];
    return value;
}

struct Record {
    std::string_view name;
    uint64_t properties = 0;
    size_t properties_begin = 0, properties_end = 0, end = 0;
};

// One property: a number, or where its bytes lie (a string, raw data or an
// array as the file holds it).
struct Property {
    char type = 0;
    int64_t integer = 0;
    size_t at = 0, size = 0;
    uint32_t count = 0, encoding = 0;
};

struct File {
    const unsigned char* data = nullptr;
    size_t size = 0;
    bool wide = false;  // 64-bit offsets, from version 7500
    uint64_t inflated = 0;
};

enum class Read { kRecord, kEnd, kFault };

// The record at `at`, inside a list that ends at limit. A record of zeros
// ends the list.
Read read_record(const File& file, size_t at, size_t limit, Record& out) {
    size_t field = file.wide ? 8 : 4, head = 3 * field + 1;
    if (at > limit || limit - at < head)
        return Read::kFault;
    const unsigned char* p = file.data + at;
    uint64_t end = load_le(p, field), count = load_le(p + field, field), length = load_le(p + 2 * field, field);
    size_t name_bytes = p[3 * field];
    if (end == 0 && count == 0 && length == 0 && name_bytes == 0)
        return Read::kEnd;
    size_t begin = at + head;
    if (end > limit || end <= at || name_bytes > end - begin)
        return Read::kFault;
    begin += name_bytes;
    if (length > end - begin || count > length)
        return Read::kFault;
    out.name = std::string_view(reinterpret_cast<const char*>(p + head), name_bytes);
    out.properties = count;
    out.properties_begin = begin;
    out.properties_end = begin + static_cast<size_t>(length);
    out.end = static_cast<size_t>(end);
    return Read::kRecord;
}

// The first `want` properties of a record (fewer when it has fewer).
bool read_properties(const File& file, const Record& record, size_t want, std::vector<Property>& out) {
    out.clear();
    size_t at = record.properties_begin, end = record.properties_end;
    for (uint64_t k = 0; k < record.properties && out.size() < want; ++k) {
        if (at >= end)
            return false;
        Property property;
        property.type = static_cast<char>(file.data[at++]);
        const unsigned char* p = file.data + at;
        size_t room = end - at, bytes = 0;
        switch (property.type) {
            case 'C': bytes = 1; if (room >= 1) property.integer = p[0]; break;
            case 'Y': bytes = 2; if (room >= 2) property.integer = static_cast<int16_t>(load_le(p, 2)); break;
            case 'I': bytes = 4; if (room >= 4) property.integer = static_cast<int32_t>(load_le(p, 4)); break;
            case 'L': bytes = 8; if (room >= 8) property.integer = static_cast<int64_t>(load_le(p, 8)); break;
            case 'F': bytes = 4; break;  // numbers of these kinds are not needed, only passed over
            case 'D': bytes = 8; break;
            case 'S':
            case 'R':
                if (room < 4)
                    return false;
                property.size = static_cast<size_t>(load_le(p, 4));
                property.at = at + 4;
                bytes = 4 + property.size;
                break;
            case 'f': case 'd': case 'l': case 'i': case 'b':
                if (room < 12)
                    return false;
                property.count = static_cast<uint32_t>(load_le(p, 4));
                property.encoding = static_cast<uint32_t>(load_le(p + 4, 4));
                property.size = static_cast<size_t>(load_le(p + 8, 4));
                property.at = at + 12;
                bytes = 12 + property.size;
                break;
            default:
                return false;
        }
        if (bytes > room)
            return false;
        at += bytes;
        out.push_back(property);
    }
    return true;
}

std::string_view text(const File& file, const Property& property) {
    if (property.type != 'S')
        return {};
    return std::string_view(reinterpret_cast<const char*>(file.data + property.at), property.size);
}

// An object's name as binary FBX writes it: "Name\0\1Class".
std::string object_name(std::string_view written) {
    size_t cut = written.find(std::string_view("\0\1", 2));
    return std::string(written.substr(0, cut));
}

// An array property's elements as raw little-endian bytes, inflated when
// zlib-encoded, within the file's budget.
bool array_bytes(File& file, const Property& property, size_t element, std::string& out) {
    uint64_t bytes = uint64_t(property.count) * element;
    if (bytes > kMaxArrayBytes - file.inflated)
        return false;
    file.inflated += bytes;
    out.assign(static_cast<size_t>(bytes), '\0');
    if (property.encoding == 0) {
        if (property.size != bytes)
            return false;
        std::memcpy(&out[0], file.data + property.at, static_cast<size_t>(bytes));
        return true;
    }
    if (property.encoding != 1 || bytes == 0)
        return false;
    uLongf written = static_cast<uLongf>(bytes);
    int status = uncompress(reinterpret_cast<Bytef*>(&out[0]), &written, file.data + property.at,
                            static_cast<uLong>(property.size));
    return status == Z_OK && written == bytes;
}

bool int64s(File& file, const Property& property, std::vector<int64_t>& out) {
    std::string raw;
    if (property.type != 'l' || !array_bytes(file, property, 8, raw))
        return false;
    out.resize(property.count);
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<int64_t>(load_le(reinterpret_cast<const unsigned char*>(raw.data()) + 8 * k, 8));
    return true;
}

bool doubles(File& file, const Property& property, std::vector<double>& out) {
    std::string raw;
    size_t element = property.type == 'f' ? 4 : property.type == 'd' ? 8 : 0;
    if (element == 0 || !array_bytes(file, property, element, raw))
        return false;
    out.resize(property.count);
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    for (size_t k = 0; k < out.size(); ++k) {
        uint64_t bits = load_le(p + element * k, element);
        if (element == 4) {
            float f;
            uint32_t b = static_cast<uint32_t>(bits);
            std::memcpy(&f, &b, 4);
            out[k] = f;
        } else {
            std::memcpy(&out[k], &bits, 8);
        }
    }
    return true;
}

struct Object {
    std::string kind;  // the record's name: Model, Deformer, AnimationCurve, …
    std::string name, subclass;
    Property key_time, key_value;  // of a curve
    int64_t local_start = 0, local_stop = 0;  // of a take
};

struct Link {
    int64_t from = 0, to = 0;
    std::string property;  // for "OP" links
};

struct Tree {
    std::map<int64_t, Object> objects;
    std::vector<int64_t> takes;  // in the file's order
    std::vector<Link> links;
};

// The kinds of object whose records matter, and which of them are entered.
bool kept_kind(std::string_view kind) {
    return kind == "Model" || kind == "Geometry" || kind == "Deformer" || kind == "AnimationStack" ||
           kind == "AnimationLayer" || kind == "AnimationCurveNode" || kind == "AnimationCurve";
}

// Visits the records that matter. Returns false for a broken file.
bool walk(const File& file, Tree& tree) {
    struct Level {
        size_t at, end;
        std::string_view name;
        int64_t object;
    };
    std::vector<Level> path = {{kHeaderBytes, file.size, {}, 0}};
    std::vector<Property> properties;
    while (!path.empty()) {
        Level& level = path.back();
        if (level.at >= level.end) {
            path.pop_back();
            continue;
        }
        Record record;
        Read read = read_record(file, level.at, level.end, record);
        // The top list ends with a zero record and a footer; a writer that
        // leaves out the zero record leaves only the footer.
        if (read == Read::kFault && path.size() > 1)
            return false;
        if (read != Read::kRecord) {
            if (path.size() == 1)
                return true;
            path.pop_back();
            continue;
        }
        level.at = record.end;
        size_t depth = path.size() - 1;
        std::string_view parent = level.name;
        int64_t object = level.object;
        bool enter = false;
        if (depth == 0) {
            enter = record.name == "Objects" || record.name == "Connections";
        } else if (depth == 1 && parent == "Objects" && kept_kind(record.name)) {
            if (!read_properties(file, record, 3, properties))
                return false;
            if (properties.size() < 2 || properties[0].type != 'L')
                continue;
            object = properties[0].integer;
            Object& kept = tree.objects[object];
            kept = Object();
            kept.kind = std::string(record.name);
            kept.name = object_name(text(file, properties[1]));
            if (properties.size() > 2)
                kept.subclass = std::string(text(file, properties[2]));
            if (record.name == "AnimationStack")
                tree.takes.push_back(object);
            enter = record.name == "AnimationStack" || record.name == "AnimationCurve";
        } else if (depth == 1 && parent == "Connections" && record.name == "C") {
            if (!read_properties(file, record, 4, properties))
                return false;
            if (properties.size() < 3 || properties[1].type != 'L' || properties[2].type != 'L')
                continue;
            Link link{properties[1].integer, properties[2].integer, {}};
            if (properties.size() > 3)
                link.property = std::string(text(file, properties[3]));
            tree.links.push_back(std::move(link));
        } else if (depth == 2 && (record.name == "KeyTime" || record.name == "KeyValueFloat")) {
            if (!read_properties(file, record, 1, properties))
                return false;
            Object& curve = tree.objects[object];
            if (curve.kind == "AnimationCurve" && !properties.empty())
                (record.name == "KeyTime" ? curve.key_time : curve.key_value) = properties[0];
        } else if (depth == 2 && record.name == "Properties70") {
            enter = true;
        } else if (depth == 3 && record.name == "P") {
            if (!read_properties(file, record, 5, properties))
                return false;
            if (properties.size() < 5 || properties[4].type != 'L')
                continue;
            std::string_view name = text(file, properties[0]);
            Object& take = tree.objects[object];
            if (name == "LocalStart")
                take.local_start = properties[4].integer;
            else if (name == "LocalStop")
                take.local_stop = properties[4].integer;
        }
        if (enter && record.properties_end < record.end)
            path.push_back({record.properties_end, record.end, record.name, object});
    }
    return true;
}

const Object* find(const Tree& tree, int64_t id, const char* kind) {
    auto found = tree.objects.find(id);
    return found != tree.objects.end() && found->second.kind == kind ? &found->second : nullptr;
}

// A curve's keys, in ticks, and its values; false when they do not pair up.
bool curve_keys(File& file, const Object& curve, std::vector<int64_t>& ticks, std::vector<double>& values) {
    if (!int64s(file, curve.key_time, ticks) || !doubles(file, curve.key_value, values))
        return false;
    if (ticks.empty() || ticks.size() != values.size())
        return false;
    for (size_t k = 0; k < ticks.size(); ++k)
        if ((k > 0 && ticks[k] <= ticks[k - 1]) || !(std::fabs(values[k]) < 1e30))
            return false;
    return true;
}

}  // namespace

std::vector<FbxShapeTake> read_fbx_shape_curves(const std::string& bytes, std::string& fault) {
    fault.clear();
    std::vector<FbxShapeTake> takes;
    if (bytes.size() < kHeaderBytes || bytes.compare(0, sizeof kMagic - 1, kMagic) != 0)
        return takes;
    File file;
    file.data = reinterpret_cast<const unsigned char*>(bytes.data());
    file.size = bytes.size();
    uint32_t version = static_cast<uint32_t>(load_le(file.data + 23, 4));
    file.wide = version >= 7500;
    Tree tree;
    if (!walk(file, tree)) {
        fault = "its records do not fit together";
        return takes;
    }

    // Curve → curve node ("d|DeformPercent") → channel ("DeformPercent");
    // curve node → layer → take; channel → blend shape → geometry → model.
    std::map<int64_t, int64_t> curve_of, channel_of, take_of_layer, up;
    std::multimap<int64_t, int64_t> layers_of;
    for (const Link& link : tree.links) {
        if (link.property == "d|DeformPercent" && find(tree, link.from, "AnimationCurve") &&
            find(tree, link.to, "AnimationCurveNode"))
            curve_of.emplace(link.to, link.from);
        else if (link.property == "DeformPercent" && find(tree, link.from, "AnimationCurveNode")) {
            const Object* channel = find(tree, link.to, "Deformer");
            if (channel && channel->subclass == "BlendShapeChannel")
                channel_of.emplace(link.from, link.to);
        } else if (link.property.empty() && find(tree, link.from, "AnimationCurveNode") &&
                   find(tree, link.to, "AnimationLayer"))
            layers_of.emplace(link.from, link.to);
        else if (link.property.empty() && find(tree, link.from, "AnimationLayer") &&
                 find(tree, link.to, "AnimationStack"))
            take_of_layer.emplace(link.from, link.to);
        else if (link.property.empty() && (find(tree, link.from, "Deformer") || find(tree, link.from, "Geometry")))
            up.emplace(link.from, link.to);
    }

    struct Found {
        int64_t channel, curve;
    };
    std::map<int64_t, std::vector<Found>> found;  // per take
    for (const auto& [node, curve] : curve_of) {
        auto channel = channel_of.find(node);
        if (channel == channel_of.end())
            continue;
        auto layers = layers_of.equal_range(node);
        for (auto layer = layers.first; layer != layers.second; ++layer) {
            auto take = take_of_layer.find(layer->second);
            if (take == take_of_layer.end())
                continue;
            std::vector<Found>& list = found[take->second];
            int64_t id = channel->second;
            bool seen = std::any_of(list.begin(), list.end(), [&](const Found& f) { return f.channel == id; });
            if (!seen)
                list.push_back({channel->second, curve});
        }
    }

    for (int64_t take_id : tree.takes) {
        auto list = found.find(take_id);
        if (list == found.end())
            continue;
        const Object& take = tree.objects[take_id];
        // assimp counts a take's time from its LocalStart, keeping the keys
        // up to LocalStop; a take without them from its first key.
        bool ranged = take.local_start != 0 || take.local_stop != 0;
        int64_t start = take.local_start, stop = take.local_stop;
        std::vector<std::pair<int64_t, std::pair<std::vector<int64_t>, std::vector<double>>>> keyed;
        for (const Found& f : list->second) {
            std::vector<int64_t> ticks;
            std::vector<double> values;
            if (!curve_keys(file, tree.objects[f.curve], ticks, values))
                continue;
            keyed.push_back({f.channel, {std::move(ticks), std::move(values)}});
        }
        if (keyed.empty())
            continue;
        if (!ranged) {
            start = keyed[0].second.first[0], stop = INT64_MAX;
            for (const auto& k : keyed)
                start = std::min(start, k.second.first[0]);
        }
        FbxShapeTake out;
        out.name = tree.objects[take_id].name;
        for (const auto& [channel_id, keys] : keyed) {
            FbxShapeCurve curve;
            curve.channel = tree.objects[channel_id].name;
            // Channel → blend shape → geometry → model.
            int64_t at = channel_id;
            for (int step = 0; step < 3; ++step) {
                auto next = up.find(at);
                at = next == up.end() ? 0 : next->second;
            }
            if (const Object* model = find(tree, at, "Model"))
                curve.model = model->name;
            for (size_t k = 0; k < keys.first.size(); ++k) {
                int64_t t = keys.first[k];
                if (t < start || t > stop)
                    continue;
                // t >= start: their difference fits in 64 unsigned bits.
                uint64_t since = static_cast<uint64_t>(t) - static_cast<uint64_t>(start);
                curve.times.push_back(static_cast<float>(static_cast<double>(since) / kTicksPerSecond));
                curve.weights.push_back(static_cast<float>(keys.second[k] / 100.0));
            }
            if (!curve.times.empty())
                out.curves.push_back(std::move(curve));
        }
        if (!out.curves.empty())
            takes.push_back(std::move(out));
    }
    return takes;
}

}  // namespace qelt_scene
