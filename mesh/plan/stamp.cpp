#include "mesh/plan/stamp.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "files/file_access.h"
#include "formats/hash.h"

namespace qelt_mesh {

namespace {

// The output format changes with this; a new one makes every stamp stale.
const char kOutputVersion[] = "qelt-lod-mesh output 3";

std::string real(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

}  // namespace

std::string make_stamp(const Options& options, const std::string& input, std::string& stamp) {
    struct stat info;
    if (stat(input.c_str(), &info) != 0)
        return input + ": cannot read it: " + std::strerror(errno);
    std::string key = kOutputVersion;
    for (const LevelTarget& level : options.levels)
        key += level.is_ratio ? " r" + real(level.ratio) : " t" + std::to_string(level.triangles);
    const RequestSettings& request = options.request;
    key += " w" + real(request.weights.normal) + "," + real(request.weights.uv) + "," + real(request.weights.skin);
    key += " o" + std::to_string(request.options) + " e" + real(request.target_error);
    key += " p" + real(options.small_part_factor);
    key += options.separate ? " separate" : " one";
    key += request.group == GroupBy::kSkin ? " by-skin" : " by-mesh";
    key += options.balance ? " balance" : " sizes";
    key += request.weld_hard_edges ? " weld-hard" : " keep-hard";
    key += options.vertices == VertexMode::kKeep ? " keep-vertices" : " move-vertices";
    key += " size " + std::to_string(static_cast<long long>(info.st_size));
    key += " mtime " + std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + "." +
           std::to_string(static_cast<long long>(info.st_mtim.tv_nsec));
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%016" PRIx64, fnv1a(key));
    stamp = std::string("qelt-lod-mesh stamp ") + hex;
    return "";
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
