/*
 * Turns OBJ text into flat vertex and index arrays, then joins them into one byte string. pack_obj
 * moves a Cursor through the text once and gathers attributes in a Reader; read_corner resolves
 * face corners against what has been read so far, and a hash map gives equal corners one index.
 * The vertex arrays are filled only after the last line, when it is known which attributes the
 * faces use.
 */
#include "report/obj_geometry.h"

#include <charconv>
#include <cstring>
#include <unordered_map>

namespace qelt_report {

namespace {

// Holds resolved 0-based indices, -1 for an absent t or n, so two spellings of a corner compare
// equal: with 8 positions read, "8" and "-1" both give v = 7.
struct Corner {
    int64_t v, t, n;
    bool operator==(const Corner& o) const { return v == o.v && t == o.t && n == o.n; }
};

struct CornerHash {
    size_t operator()(const Corner& c) const {
        uint64_t h = static_cast<uint64_t>(c.v) * 0x9e3779b97f4a7c15ull;
        h ^= static_cast<uint64_t>(c.t) + 0x7f4a7c159e3779b9ull + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(c.n) + 0x94d049bb133111ebull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

struct Cursor {
    const char* at;
    const char* end;

    void skip_blanks() {
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\r'))
            ++at;
    }
    bool at_line_end() {
        skip_blanks();
        return at >= end || *at == '\n';
    }
    bool real(float& value) {
        skip_blanks();
        if (at < end && *at == '+')
            ++at;
        // from_chars accepts no leading blank or plus sign, hence the steps above. A number out of
        // float's range fails like a malformed one.
        std::from_chars_result r = std::from_chars(at, end, value);
        if (r.ec != std::errc() || r.ptr == at)
            return false;
        at = r.ptr;
        return true;
    }
    // Skips no blanks, unlike real, so a corner broken by one, as in "1/ 2", fails.
    bool integer(int64_t& value) {
        std::from_chars_result r = std::from_chars(at, end, value);
        if (r.ec != std::errc() || r.ptr == at)
            return false;
        at = r.ptr;
        return true;
    }
    std::string rest_of_line() {
        skip_blanks();
        const char* start = at;
        while (at < end && *at != '\n')
            ++at;
        const char* stop = at;
        while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t' || stop[-1] == '\r'))
            --stop;
        return std::string(start, stop);
    }
    void next_line() {
        while (at < end && *at != '\n')
            ++at;
        if (at < end)
            ++at;
    }
};

// An OBJ index (1-based, or negative from the end) to 0-based; -1 when
// out of range.
int64_t resolve(int64_t index, size_t count) {
    // With count 8, index 3 gives 2 and -1 gives 7, while 0, 9 and -9 give -1.
    int64_t n = static_cast<int64_t>(count);
    int64_t zero_based = index > 0 ? index - 1 : n + index;
    return index == 0 || zero_based < 0 || zero_based >= n ? -1 : zero_based;
}

struct Reader {
    std::vector<float> v, vt, vn, vc;  // vc: a color per v, when the file gives them
    bool colored = false;
    std::unordered_map<Corner, uint32_t, CornerHash> corners;
    std::vector<Corner> order;
};

// One corner "v", "v/t", "v//n" or "v/t/n".
bool read_corner(Cursor& c, const Reader& r, Corner& corner) {
    int64_t v = 0, t = 0, n = 0;
    if (!c.integer(v))
        return false;
    if (c.at < c.end && *c.at == '/') {
        ++c.at;
        if (c.at < c.end && *c.at != '/' && !c.integer(t))
            return false;
        if (c.at < c.end && *c.at == '/') {
            ++c.at;
            if (!c.integer(n))
                return false;
        }
    }
    // The counts are those at this point of the text: negative indices depend on that, and a
    // reference to a later line fails. A t or n of 0 counts as absent.
    corner.v = resolve(v, r.v.size() / 3);
    corner.t = t ? resolve(t, r.vt.size() / 2) : -1;
    corner.n = n ? resolve(n, r.vn.size() / 3) : -1;
    return corner.v >= 0 && (t == 0 || corner.t >= 0) && (n == 0 || corner.n >= 0);
}

}  // namespace

// geometry must come in empty: indices and groups are appended to it, and corner numbers start at
// 0. After a fault it may hold part of the mesh.
std::string pack_obj(const std::string& text, PackedGeometry& geometry) {
    Reader r;
    Cursor c{text.data(), text.data() + text.size()};
    std::string material;
    size_t line = 0;
    std::vector<uint32_t> face;
    while (c.at < c.end) {
        ++line;
        c.skip_blanks();
        const char* word = c.at;
        while (c.at < c.end && *c.at != ' ' && *c.at != '\t' && *c.at != '\r' && *c.at != '\n')
            ++c.at;
        size_t length = static_cast<size_t>(c.at - word);
        auto is = [&](const char* keyword) { return length == std::strlen(keyword) && std::memcmp(word, keyword, length) == 0; };
        bool ok = true;
        if (is("v")) {
            float x[6];
            ok = c.real(x[0]) && c.real(x[1]) && c.real(x[2]);
            r.v.insert(r.v.end(), x, x + 3);
            if (ok && !c.at_line_end()) {
                ok = c.real(x[3]) && c.real(x[4]) && c.real(x[5]);
                r.colored = true;
                // Vertices before the first colored one become white, which keeps vc in step with
                // v. If the third vertex is the first with a color, v holds 9 floats, vc is filled
                // to 6 and the color brings it to 9.
                r.vc.resize(r.v.size() - 3, 1.0f);
                r.vc.insert(r.vc.end(), x + 3, x + 6);
            }
        } else if (is("vt")) {
            float x[2];
            ok = c.real(x[0]);
            x[1] = 0.0f;
            if (ok && !c.at_line_end())
                ok = c.real(x[1]);
            r.vt.insert(r.vt.end(), x, x + 2);
        } else if (is("vn")) {
            float x[3];
            ok = c.real(x[0]) && c.real(x[1]) && c.real(x[2]);
            r.vn.insert(r.vn.end(), x, x + 3);
        } else if (is("usemtl")) {
            material = c.rest_of_line();
        } else if (is("f")) {
            face.clear();
            while (ok && !c.at_line_end()) {
                Corner corner{};
                ok = read_corner(c, r, corner);
                if (!ok)
                    break;
                // emplace leaves an existing entry alone, so a repeated corner yields its old
                // number; a new one gets its place in order.
                auto found = r.corners.emplace(corner, static_cast<uint32_t>(r.order.size()));
                if (found.second)
                    r.order.push_back(corner);
                face.push_back(found.first->second);
            }
            ok = ok && face.size() >= 3;
            if (ok) {
                // Only a face opens a group, so a usemtl without faces leaves none and repeating
                // the current material extends the run. A material that returns after another gets
                // a second group.
                if (geometry.groups.empty() || geometry.groups.back().material != material)
                    geometry.groups.push_back(GeometryGroup{geometry.indices.size(), 0, material});
                // A fan around the first corner: a quad a b c d gives a b c and a c d.
                for (size_t k = 2; k < face.size(); ++k)
                    geometry.indices.insert(geometry.indices.end(), {face[0], face[k - 1], face[k]});
                geometry.groups.back().count = geometry.indices.size() - geometry.groups.back().start;
            }
        }
        if (!ok)
            return "line " + std::to_string(line) + " is not valid OBJ";
        c.next_line();
    }
    if (r.order.size() > UINT32_MAX)
        return "too many distinct corners";
    geometry.vertex_count = r.order.size();
    // One used corner with a texture coordinate or normal turns that array on for every vertex, so
    // this must be settled before filling starts.
    for (const Corner& corner : r.order) {
        geometry.has_uvs = geometry.has_uvs || corner.t >= 0;
        geometry.has_normals = geometry.has_normals || corner.n >= 0;
    }
    geometry.has_colors = r.colored;
    if (r.colored)
        r.vc.resize(r.v.size(), 1.0f);
    for (const Corner& corner : r.order) {
        size_t v = static_cast<size_t>(corner.v);
        geometry.positions.insert(geometry.positions.end(), &r.v[3 * v], &r.v[3 * v] + 3);
        if (geometry.has_colors)
            geometry.colors.insert(geometry.colors.end(), &r.vc[3 * v], &r.vc[3 * v] + 3);
        // Corners without the attribute get zeros to keep the array parallel to positions; their
        // -1 must never serve as an index.
        if (geometry.has_uvs) {
            size_t t = static_cast<size_t>(corner.t);
            geometry.uvs.insert(geometry.uvs.end(), {corner.t >= 0 ? r.vt[2 * t] : 0.0f,
                                                     corner.t >= 0 ? r.vt[2 * t + 1] : 0.0f});
        }
        if (geometry.has_normals) {
            size_t n = static_cast<size_t>(corner.n);
            geometry.normals.insert(geometry.normals.end(), {corner.n >= 0 ? r.vn[3 * n] : 0.0f,
                                                             corner.n >= 0 ? r.vn[3 * n + 1] : 0.0f,
                                                             corner.n >= 0 ? r.vn[3 * n + 2] : 0.0f});
        }
    }
    return "";
}

// No lengths are stored, so a reader needs the counts and flags to find each array. With 4
// vertices, uvs only and 6 indices, the size is 48 + 32 + 24 = 104 bytes.
std::string geometry_bytes(const PackedGeometry& geometry) {
    std::string bytes;
    auto append = [&](const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); };
    append(geometry.positions.data(), geometry.positions.size() * sizeof(float));
    append(geometry.normals.data(), geometry.normals.size() * sizeof(float));
    append(geometry.uvs.data(), geometry.uvs.size() * sizeof(float));
    append(geometry.colors.data(), geometry.colors.size() * sizeof(float));
    append(geometry.indices.data(), geometry.indices.size() * sizeof(uint32_t));
    return bytes;
}

}  // namespace qelt_report
