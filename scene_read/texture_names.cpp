/*
 * Resolves a texture path to a file name relative to the input's folder, from the strictest match
 * to the loosest. resolve_texture normalises the path and offers it and its shorter tails to the
 * policy, which needs no listing. Only if those fail does folder_names read the folder, once, for
 * the matches by case and by stem. A name is returned only after usable has accepted it.
 */
#include "scene_read/texture_names.h"

#include <algorithm>
#include <filesystem>

#include "formats/uri.h"

namespace qelt_scene {

namespace {

const char* const kImageEndings[] = {".png", ".tga", ".jpg", ".jpeg", ".bmp", ".dds", ".pcx", ".webp", ".ktx2"};

bool usable(const qelt_mesh::FileAccessPolicy& policy, const std::string& relative) {
    return !relative.empty() && qelt_mesh::check_path_reason(policy, relative) == nullptr;
}

// The names of the regular files directly in the input's folder. A folder
// of a character holds few; the walk stops at a bound all the same.
std::vector<std::string> folder_names(const qelt_mesh::FileAccessPolicy& policy) {
    std::vector<std::string> names;
    // With an error_code, a folder that can't be opened ends the loop instead of throwing, and the
    // names gathered so far are returned.
    std::error_code error;
    std::filesystem::directory_iterator entries(policy.input_folder, error), end;
    for (; !error && entries != end && names.size() < 100000; entries.increment(error))
        names.push_back(entries->path().filename().string());
    // Directory order is unspecified; sorting makes the pick repeatable when names differ only in
    // case.
    std::sort(names.begin(), names.end());
    return names;
}

std::string stem_of(const std::string& name) {
    size_t dot = name.rfind('.');
    // The last dot counts, so "skin.v2.tga" gives "skin.v2"; a leading dot starts no extension, so
    // ".png" stays whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool has_image_ending(const std::string& name) {
    std::string low = qelt_mesh::ascii_lower(name);
    return std::any_of(std::begin(kImageEndings), std::end(kImageEndings), [&](const char* ending) {
        std::string e = ending;
        return low.size() > e.size() && low.compare(low.size() - e.size(), e.size(), e) == 0;
    });
}

}  // namespace

std::string resolve_texture(const qelt_mesh::FileAccessPolicy& policy, const std::string& written) {
    std::string name = written;
    std::replace(name.begin(), name.end(), '\\', '/');
    // "C:/art/skin.tga" and "/home/artist/skin.tga" only count by their tails.
    size_t start = 0;
    if (name.size() >= 2 && name[1] == ':')
        start = 2;
    while (start < name.size() && name[start] == '/')
        ++start;
    name = name.substr(start);
    if (name.empty() || name.find('\0') != std::string::npos)
        return "";
    // "art/hero/skin.tga" is tried whole, then as "hero/skin.tga", then "skin.tga". After a
    // trailing slash the tail is empty, which usable refuses.
    for (size_t from = 0; from != std::string::npos;) {
        std::string tail = name.substr(from);
        // A tail that climbs out of the folder is the policy's to refuse;
        // only those that stay inside are tried.
        if (tail.compare(0, 3, "../") != 0 && usable(policy, tail))
            return tail;
        size_t slash = name.find('/', from);
        from = slash == std::string::npos ? std::string::npos : slash + 1;
    }
    std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    if (base.empty() || base == "." || base == "..")
        return "";
    std::vector<std::string> names = folder_names(policy);
    std::string low = qelt_mesh::ascii_lower(base);
    for (const std::string& candidate : names)
        if (qelt_mesh::ascii_lower(candidate) == low && usable(policy, candidate))
            return candidate;
    // Only a known image ending is cut, so "skin.v2" keeps its dot and can match "skin.v2.png".
    std::string stem = qelt_mesh::ascii_lower(has_image_ending(base) ? stem_of(base) : base);
    // The endings form the outer loop, so their order outranks the names': "skin.tga" wins over
    // "skin.jpg".
    for (const char* ending : kImageEndings)
        for (const std::string& candidate : names)
            if (qelt_mesh::ascii_lower(candidate) == stem + ending && usable(policy, candidate))
                return candidate;
    return "";
}

}  // namespace qelt_scene
