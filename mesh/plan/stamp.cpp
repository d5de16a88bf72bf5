#include "mesh/plan/stamp.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "files/file_access.h"
#include "formats/hash.h"
#include "mesh/levels/switch_points.h"
#include "mesh/plan/input_digest.h"

// The build names the simplifier it was made with (backend and release).
#ifndef QELT_SIMPLIFIER_IDENTITY
#error "QELT_SIMPLIFIER_IDENTITY: the build passes the simplifier's backend and release"
#endif

namespace qelt_mesh {

namespace {

// The output format changes with this; a new one makes every stamp stale.
const char kOutputVersion[] = "qelt-lod-mesh output 6";

std::string real(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

}  // namespace

std::string make_stamp(const Options& options, const std::string& input, MeshFormat format, std::string& stamp,
                       std::vector<std::string>& named_files) {
    InputDigest digest;
    std::string fault = input_digest(options, input, format, digest);
    if (!fault.empty())
        return fault;
    named_files = std::move(digest.named);
    std::string key = kOutputVersion;
    key += std::string(" simplifier ") + QELT_SIMPLIFIER_IDENTITY;
    for (const LevelTarget& level : options.levels)
        key += level.is_ratio ? " r" + real(level.ratio) : " t" + std::to_string(level.triangles);
    // Levels chosen by screen error: the tolerance and screen are below.
    if (options.pixel_error > 0.0)
        key += " by-pixels " + std::to_string(options.max_levels) + "," + std::to_string(options.min_triangles);
    const RequestSettings& request = options.request;
    key += " w" + real(request.weights.normal) + "," + real(request.weights.uv) + "," + real(request.weights.skin);
    key += " o" + std::to_string(request.options) + " e" + real(request.target_error);
    key += " p" + real(options.small_part_factor);
    key += options.separate ? " separate" : " one";
    key += request.group == GroupBy::kSkin ? " by-skin" : " by-mesh";
    key += options.balance ? " balance" : " sizes";
    key += request.weld_hard_edges ? " weld-hard" : " keep-hard";
    key += options.vertices == VertexMode::kKeep ? " keep-vertices" : " move-vertices";
    key += request.cross_seams ? " cross-seams" : " keep-seams";
    key += options.encoding == VertexEncoding::kFloat ? " float" : " quantized";
    if (options.source_vertex_ids)
        key += " source-vertex-ids";
    // The switch points written into the one file.
    key += " s" + real(switch_tolerance(options)) + "," + real(options.screen_height);
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016" PRIx64, digest.value);
    key += std::string(" content ") + hex;
    std::snprintf(hex, sizeof(hex), "%016" PRIx64, fnv1a(key.data(), key.size()));
    stamp = std::string("qelt-lod-mesh stamp ") + hex;
    return "";
}

std::string chain_stamp(const std::string& stamp, size_t levels) {
    return stamp + ", " + std::to_string(levels) + (levels == 1 ? " level" : " levels");
}

bool holds_stamp(const std::string& path, const std::string& stamp) {
    std::string bytes;
    // An output is read as carefully as an input: a FIFO or device planted
    // at its name is not a level, and neither is a file past the cap.
    if (!read_input(path, kDefaultMaxInputBytes, bytes).empty())
        return false;
    return bytes.find(stamp) != std::string::npos;
}

}  // namespace qelt_mesh
