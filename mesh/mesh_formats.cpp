/*
 * Matches the end of a file name against one table and answers from the entry found: the format,
 * the name without its ending, and the ending a level's file gets. The lookups share ending_of, so
 * they agree on where a name's ending starts.
 */
#include "mesh/mesh_formats.h"

#include "files/paths.h"
#include "formats/uri.h"

namespace qelt_mesh {

namespace {

struct FormatEnding {
    const char* ending;  // lower case, longest first where one ends another
    MeshFormat format;
};

// The first match wins, and names are lowered before comparing, so an upper case ending here would
// match nothing.
const FormatEnding kEndings[] = {
    {".obj", MeshFormat::kObj},       {".gltf", MeshFormat::kGltf},    {".glb", MeshFormat::kGlb},
    {".fbx", MeshFormat::kFbx},       {".dae", MeshFormat::kCollada},  {".b3d", MeshFormat::kBlitz3d},
    {".x", MeshFormat::kDirectX},     {".smd", MeshFormat::kSmd},      {".md5mesh", MeshFormat::kMd5},
    {".mesh.xml", MeshFormat::kOgre}, {".mesh", MeshFormat::kOgre},    {".iqm", MeshFormat::kIqm},
    {".md2", MeshFormat::kMd2},       {".md3", MeshFormat::kMd3},
};

// The entry whose ending the name has, or null.
const FormatEnding* ending_of(const std::string& name) {
    std::string low = qelt_mesh::ascii_lower(name);
    for (const FormatEnding& entry : kEndings) {
        std::string ending = entry.ending;
        // A name that is only the ending (".obj") names no file of it.
        if (low.size() > ending.size() && low.compare(low.size() - ending.size(), ending.size(), ending) == 0)
            return &entry;
    }
    return nullptr;
}

}  // namespace

MeshFormat format_of(const std::string& path) {
    const FormatEnding* entry = ending_of(file_name_of(path));
    return entry ? entry->format : MeshFormat::kUnknown;
}

// Cuts by the ending's length from the name as given, so the stem keeps its case: "Hero.MESH.XML"
// has 13 characters, less 9 leaves "Hero". Unlike format_of, it does not strip a directory.
std::string format_stem(const std::string& name) {
    const FormatEnding* entry = ending_of(name);
    return entry ? name.substr(0, name.size() - std::string(entry->ending).size()) : name;
}

bool is_scene_format(MeshFormat format) {
    return format != MeshFormat::kUnknown && format != MeshFormat::kObj && format != MeshFormat::kGltf &&
           format != MeshFormat::kGlb;
}

bool writes_glb(MeshFormat format) {
    return format == MeshFormat::kGlb || is_scene_format(format);
}

// What format_stem leaves off is the ending as spelled: "Ship.GLB" gives ".GLB". A name without a
// known ending gives an empty string.
std::string level_extension(MeshFormat format, const std::string& name) {
    if (is_scene_format(format))
        return ".glb";
    return name.substr(format_stem(name).size());
}

// Written out by hand rather than built from kEndings, so a new entry there has to be added here
// too.
const char* readable_endings() {
    return ".obj, .gltf, .glb, .fbx, .dae, .b3d, .x, .smd, .md5mesh, .mesh, .mesh.xml, .iqm, .md2 or .md3";
}

}  // namespace qelt_mesh
