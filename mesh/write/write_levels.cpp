#include "mesh/write/write_levels.h"

#include <algorithm>

#include <sys/stat.h>

#include "files/file_access.h"
#include "files/paths.h"
#include "formats/uri.h"
#include "mesh/levels/switch_points.h"
#include "mesh/mesh_formats.h"
#include "mesh/write/fbx_chain.h"
#include "mesh/write/gltf_lod_file.h"
#include "mesh/write/gltf_quantize.h"
#include "mesh/write/gltf_write.h"
#include "mesh/write/obj_write.h"
#include "mesh/write/portable_files.h"

namespace qelt_mesh {

namespace {

// What every level file of an input carries besides its triangles, and
// the files it refers to, brought beside it.
struct LevelWriting {
    std::string stamp;
    bool source_ids = false;  // glTF levels name their vertices' source vertices
    PortableFiles portable;
    ObjNaming obj;           // OBJ: the material libraries' names beside the levels
    tinygltf::Model gltf;    // glTF: the source with its images made portable
};

// Prepares writing: the files the levels refer to, read and renamed.
// embed_images holds image files in the output (for .glb).
void prepare_writing(const MeshFile& file, const std::string& stamp, const std::string& output_dir, bool embed_images,
                     LevelWriting& writing) {
    writing.stamp = stamp;
    if (file.format == MeshFormat::kObj) {
        make_obj_portable(file.obj.material_libraries, file.access, writing.portable, writing.obj.libraries);
        writing.obj.groups = file.obj.group_names;
        writing.obj.comment = stamp;
        return;
    }
    writing.gltf = file.gltf.model;
    make_gltf_portable(writing.gltf, file.access, file.directory, output_dir, embed_images, writing.portable);
}

// The bytes of one level of file in its own format. Returns an empty
// string, or the fault.
std::string level_bytes(const MeshFile& file, const PartIndices& level, const PartMoves& moved,
                        const LevelWriting& writing, std::string& bytes) {
    if (file.format == MeshFormat::kObj) {
        bytes = write_obj(file.model, file.obj, level, writing.obj, moved.empty() ? nullptr : &moved[0]);
        return "";
    }
    return write_gltf(file.model, file.gltf, writing.gltf, level, writing.stamp, bytes,
                      moved.empty() ? nullptr : &moved, writing.source_ids);
}

// The bytes of one glTF file with every level (see gltf_lod_file.h), as
// .glb when the input is one, switching at hints. Returns an empty string,
// or the fault.
std::string lod_file_bytes(const MeshFile& file, const std::vector<PartIndices>& levels,
                           const std::vector<PartMoves>& moves, const std::vector<double>& hints,
                           VertexEncoding encoding, const LevelWriting& writing, std::string& bytes) {
    const tinygltf::Model& source = writing.gltf;
    std::vector<LodLevel> lod_levels(levels.size());
    for (size_t l = 0; l < levels.size(); ++l) {
        std::vector<std::vector<LodPrimitive>>& meshes = lod_levels[l].meshes;
        meshes.resize(source.meshes.size());
        for (size_t p = 0; p < file.model.parts.size(); ++p) {
            const MeshPart& part = file.model.parts[p];
            // Primitives that are not parts (points, lines) are carried as
            // they are.
            if (meshes[part.mesh].empty()) {
                meshes[part.mesh].resize(source.meshes[part.mesh].primitives.size());
                for (LodPrimitive& primitive : meshes[part.mesh])
                    primitive.keep = true;
            }
            LodPrimitive& primitive = meshes[part.mesh][part.primitive];
            primitive.keep = false;
            primitive.triangles = levels[l][p];
            // A part the level moved carries its vertices as moved.
            if (l < moves.size() && p < moves[l].size() && !moves[l][p].positions.empty()) {
                primitive.own_vertices = true;
                primitive.moved = &moves[l][p];
                primitive.source_ids = writing.source_ids;
            }
        }
    }
    tinygltf::Model model;
    std::string fault = build_lod_model(source, lod_levels, hints, model, &file.gltf);
    if (!fault.empty())
        return fault;
    if (encoding == VertexEncoding::kQuantized)
        quantize_attributes(model);
    mark_written_model(model, writing.stamp);
    // Image references are already as the output needs them.
    return encode_lod_file(model, writes_glb(file.format), file.directory, file.directory, bytes);
}

// The files input refers to, by the paths they have from here: itself,
// its material libraries, its buffers and images.
std::vector<std::string> referred_files(const MeshFile& input) {
    std::vector<std::string> paths = {input.path};
    for (const std::string& library : input.obj.material_libraries)
        paths.push_back(join_path(input.directory, library));
    std::vector<std::string> uris;
    for (const tinygltf::Buffer& buffer : input.gltf.model.buffers)
        uris.push_back(buffer.uri);
    for (const tinygltf::Image& image : input.gltf.model.images)
        uris.push_back(image.uri);
    for (const std::string& uri : uris) {
        std::string path;
        if (!uri.empty() && uri.compare(0, 5, "data:") != 0 && percent_decode(uri, path))
            paths.push_back(join_path(input.directory, path));
    }
    return paths;
}

// Stages a file the levels refer to, once claimed, unless the same bytes
// were there before the run.
std::string stage_copy(const RunContext& context, const InputPlan& plan, const std::vector<std::string>& sources,
                       const CopiedFile& copy, OutputFiles& files) {
    std::string path = join_path(files.directory, copy.name);
    // Only a regular file is read: a FIFO would block the open.
    struct stat info;
    bool exists = lstat(path.c_str(), &info) == 0;
    std::string there;
    bool same = exists && S_ISREG(info.st_mode) && read_input(path, kDefaultMaxInputBytes, there).empty() &&
                there == copy.bytes;
    // A file that already holds the bytes is left as it is, even when it
    // is the one copied (levels written beside their source).
    bool shared = false;
    std::string fault =
        context.claim_copy(plan.index, path, copy.bytes, same ? std::vector<std::string>() : sources, shared);
    if (!fault.empty())
        return fault;
    if (same && !shared)
        return "";
    if (exists && !shared && !context.options.force)
        return path + " exists (give --force to replace it)";
    return stage_file(files, copy.name, copy.bytes);
}

}  // namespace

std::string write_levels(const RunContext& context, const InputPlan& plan, const MeshFile& input,
                         const std::vector<PartIndices>& levels, const std::vector<PartMoves>& moves,
                         OutputFiles& files, InputReport& report) {
    LevelWriting writing;
    prepare_writing(input, plan.stamp, plan.item.output_dir, writes_glb(plan.format), writing);
    writing.source_ids = context.options.source_vertex_ids;
    report.notes.insert(report.notes.end(), writing.portable.notes.begin(), writing.portable.notes.end());
    if (wants_fbx_chain(plan.format, plan.one_file) && plan.blender.empty())
        report.notes.push_back(blender_missing_note(context.options.blender));
    std::string fault = open_output(plan.item.output_dir, files);
    std::vector<std::string> sources = referred_files(input);
    for (size_t i = 0; fault.empty() && i < writing.portable.files.size(); ++i)
        fault = stage_copy(context, plan, sources, writing.portable.files[i], files);
    // Each file is staged as soon as it is encoded: a .glb level holds
    // every image, so the levels are never held together.
    // An FBX input's FBX chain, the last output, is made from the one file.
    std::string chain;
    for (size_t i = 0; fault.empty() && i < plan.outputs.size(); ++i) {
        std::string bytes;
        if (plan.one_file && i == 0) {
            fault = lod_file_bytes(input, levels, moves, coverage_hints(report), context.options.encoding, writing, bytes);
            if (fault.empty() && !plan.blender.empty())
                fault = make_fbx_chain(plan.blender, bytes, plan.outputs.back(), plan.stamp,
                                       context.options.timeout_seconds, chain);
        } else if (!plan.one_file && i < levels.size()) {
            fault = level_bytes(input, levels[i], i < moves.size() ? moves[i] : PartMoves(), writing, bytes);
        } else if (!plan.blender.empty() && i + 1 == plan.outputs.size()) {
            bytes.swap(chain);
        }
        if (fault.empty())
            fault = stage_file(files, file_name_of(plan.outputs[i]), bytes);
    }
    if (fault.empty())
        fault = commit_files(files);
    for (size_t i = 0; fault.empty() && i < plan.stale.size(); ++i)
        fault = retire_file(files, plan.stale[i]);
    if (!fault.empty())
        return fault;
    for (LevelReport& level : report.levels)
        level.file = plan.outputs[plan.one_file ? 0 : level.number - 1];
    report.outputs = plan.outputs;
    for (const CopiedFile& copy : writing.portable.files)
        report.outputs.push_back(join_path(plan.item.output_dir, copy.name));
    return "";
}

std::string encode_level(const MeshFile& input, const PartIndices& level, bool one_file, const std::string& stamp,
                         std::string& bytes) {
    LevelWriting writing;
    prepare_writing(input, stamp, input.directory, writes_glb(input.format), writing);
    if (one_file && input.format != MeshFormat::kObj)
        return lod_file_bytes(input, {level}, {}, {1.0, 0.0}, VertexEncoding::kFloat, writing, bytes);
    return level_bytes(input, level, PartMoves(), writing, bytes);
}

}  // namespace qelt_mesh
