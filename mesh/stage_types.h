// The records that pass from one stage of qelt-lod-mesh to the next: the
// options, each input's plan, its requests, the tool's runs and what the
// summary reports. The mesh itself is in mesh_model.h and mesh_file.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mesh/mesh_file.h"
#include "mesh/mesh_model.h"
#include "process/run_tool.h"
#include "protocol/exit_status.h"
#include "protocol/lod_format.h"

namespace qelt_mesh {

// Exit statuses: the tool's own two, and running out of memory.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 2;
using qelt::kExitOutOfMemory;

// Options

// One level of the chain: a share of the source triangles, or a count.
struct LevelTarget {
    bool is_ratio = true;
    double ratio = 0.0;
    size_t triangles = 0;
    std::string text;  // as given, for the summary
};

// How much each vertex attribute counts against the simplifier's error, as
// the tool's attribute weights. Each default brings the attribute's usual
// range to about 1, the size of the box the tool scales positions into:
// unit normals span 2 per component, texture coordinates and joint weights
// span 1. 0 leaves the attribute out of the request. Joint weights are
// left out by default: counted, they spend the error budget on where one
// joint's influence gives way to the next, and levels strayed further from
// the surface (bench/lod_quality.cpp: mean deviation a fifth to a third
// higher at weight 1 than at 0 on a 24-joint rig). Normals count at 0.1:
// on the quality corpus (scripts/quality.sh) that took the tuning part's
// render difference from 0.80 to 0.59 of Blender's at the same surface
// deviation (0.58), where weighing them without welding hard edges had
// cost deviation (a hard-surface prop fell apart at 10 %).
struct AttributeWeights {
    float normal = 0.1f;
    float uv = 1.0f;
    float skin = 0.0f;
};

// Which meshes are simplified together.
enum class GroupBy {
    kSkin,  // meshes drawn with one skin deform together: one request
    kMesh,  // a request per mesh
};

struct RequestSettings {
    AttributeWeights weights;
    uint32_t options = 0;  // the tool's option bits
    float target_error = 1.0f;
    GroupBy group = GroupBy::kSkin;
    // Weld the corners of hard edges (see weld_vertices), normals weighed
    // or not: on the quality corpus it let flat-shaded models reach their
    // targets and brought most levels closer to the source, at the cost of
    // dark corners where a level's triangle spans a crease that no source
    // normal suits (levels that move their vertices give those their own
    // normals, see levels/level_normals.h).
    bool weld_hard_edges = true;
    // Moved levels let collapses cross UV seams (the update tool's option
    // 0x20), their texture coordinates moved with them; where parts meet,
    // vertices stay protected so no triangle spans two parts.
    bool cross_seams = true;
};

// Whether a level's vertices are the source's or moved by the simplifier
// (qelt-character-lod-update) to stand for the vertices collapsed into
// them: moved by default, in files of one level and in the one glTF file of
// every level alike (where a moved level carries vertex data of its own);
// kept with --keep-vertices (the one file's levels then add only indices).
enum class VertexMode { kMove, kKeep };

// How the one glTF file of every level stores vertex attributes: as the
// source has them (levels that move as floats), or quantized
// (write/gltf_quantize.h).
enum class VertexEncoding { kFloat, kQuantized };

struct Options {
    std::vector<std::string> inputs;  // files or folders, in the order given
    std::vector<LevelTarget> levels;
    RequestSettings request;  // weights, the tool's option bits, the error limit
    std::string output_dir = ".";
    std::string tool;  // empty: found next to this program, else on PATH
    std::string update_tool;  // the same for qelt-character-lod-update
    VertexMode vertices = VertexMode::kMove;
    VertexEncoding encoding = VertexEncoding::kQuantized;
    // glTF levels with vertices of their own name each vertex's source
    // vertex (write/gltf_level_primitive.h), for tools that rebuild levels
    // from their own copy of the source (the Blender add-on).
    bool source_vertex_ids = false;
    size_t jobs = 0;   // 0: one per core
    bool help = false;
    bool version = false;  // --version: print it and exit
    // Share each level between an input's requests by one error threshold
    // (run/balance_targets.h) rather than by their sizes.
    bool balance = true;
    // A piece a level drops comes back when its bounding-box diagonal is
    // at least this many times the level's error (run/small_parts.h). 0, the
    // default: never; on the quality corpus the body's lost triangles cost
    // more than the pieces gave back (BENCHMARKS.md, "Small parts").
    double small_part_factor = 0.0;
    // A level whose measured deviation passes this share of the asset's
    // extent is flagged: on the quality corpus the levels that lost whole
    // parts (a spider's legs, a faerie's wings, horns at 5 %) measured
    // 0.15-0.48, those that kept their shape below 0.1. 1: never.
    float warn_error = 0.1f;
    // Switch points: the pixels of deviation a level may show on a screen
    // screen_height pixels high before the next finer one takes over. 0:
    // not given (levels/switch_points.h then uses 1).
    double pixel_error = 0.0;
    double screen_height = 1080.0;
    // With pixel_error, the levels are chosen per input instead of given
    // (run/pixel_levels.h): at most max_levels, none below min_triangles
    // (as drawn; 0: no floor). Both 0 when not given.
    size_t max_levels = 0;
    size_t min_triangles = 0;
    // Output and batch runs.
    bool separate = false;  // a file per level also for glTF input
    bool force = false;     // replace existing outputs, rewrite up-to-date ones
    bool json = false;      // the summary as JSON
    std::string json_path;  // where the JSON goes; empty: stdout
    // Untrusted input: folders a file may refer into besides its own, and
    // how long one request may run.
    std::vector<std::string> allow_outside;
    unsigned timeout_seconds = 600;
    // Pictures of the chain (report/): an HTML viewer, a PNG contact sheet.
    std::string report_html;
    std::string sheet_png;
    // Farms: this run keeps shard shard_index of shard_count (0: every
    // input); or it merges the JSON summaries of shard runs named by inputs.
    size_t shard_index = 0;
    size_t shard_count = 0;
    bool merge_summaries = false;
    // The Blender that writes FBX inputs' FBX chains (write/fbx_chain.h);
    // empty: "blender" on PATH.
    std::string blender;
};

// Plan

struct InputItem {
    std::string path;
    std::string output_dir;  // the output folder, plus the file's subfolder within a folder input
    std::string relative;    // the path within its INPUT argument (a file's own name): its shard's key
};

// One input and what this run does with it.
struct InputPlan {
    size_t index = 0;  // among the run's inputs
    InputItem item;
    MeshFormat format = MeshFormat::kUnknown;
    bool one_file = false;             // every level in NAME_lods.EXT
    std::vector<std::string> outputs;  // the level files' paths
    std::string stamp;
    // The real paths of the files the input names that its levels depend
    // on (plan/input_digest.h), as read for the stamp.
    std::vector<std::string> named_files;
    bool fresh = false;  // every output holds this run's stamp
    bool skip = false;
    // With --force: level files of an earlier run of this input, with
    // other levels, that this run's levels replace (see plan_inputs.cpp).
    std::vector<std::string> stale;
    std::string fault;  // found while planning
    // The Blender that writes the input's FBX chain, the last of outputs
    // (write/fbx_chain.h); empty: the input gets none.
    std::string blender;
};

// Requests

// Where a request vertex comes from.
struct SourceVertex {
    uint32_t part = 0;    // into MeshModel::parts
    uint32_t vertex = 0;  // into that part's vertices
};

// One request: parts simplified together, so that the simplifier sees the
// whole surface and keeps the seams between them.
struct MeshRequest {
    std::string label;        // how messages name it
    std::vector<size_t> parts;  // into MeshModel::parts
    // Per request vertex. A part's vertices come in their own order and
    // only those its triangles use.
    std::vector<SourceVertex> sources;
    // Everything the tool needs except the target, which each level sets.
    qelt::LodRequest request;
    // How many times the file draws it: the most nodes that draw one of
    // its meshes, at least 1.
    size_t instances = 1;
    // Longest side of the positions' bounding box, in the file's units:
    // the scale of the tool's relative error.
    float extent = 0.0f;
    // Hard edges welded (see weld_vertices): per request vertex, the part's
    // vertices it stands for are alternate_vertices[alternate_start[v] ..
    // alternate_start[v + 1]), their normals 3 floats each in
    // alternate_normals. Empty when no weld joined vertices of different
    // normals.
    std::vector<uint32_t> alternate_start;
    std::vector<uint32_t> alternate_vertices;
    std::vector<float> alternate_normals;
    // Where the request's attributes hold what a moved vertex takes: its
    // normal (the first 3, when weighed) and texture coordinate sets (2
    // each, after it).
    bool normal_attribute = false;
    size_t texcoord_sets = 0;
    // Per request vertex, for the update tool when the levels cross seams
    // (empty otherwise): kVertexProtected where a crossing would join what
    // must stay apart (two parts, two OBJ groups, sides facing apart), else
    // kVertexFree.
    std::vector<unsigned char> vertex_flags;
};

// Run

// What the balance search's probes of one input's requests kept
// (run/level_targets.h): probed[k][r] at the k-th threshold; ok false when
// a probe failed.
struct BalanceProbes {
    bool made = false;
    bool ok = false;
    std::vector<std::vector<size_t>> probed;
};

// What the stages that run the tool share: the options, the tool, how many
// of its runs one input may have going, and who hears that a level of an
// input is done.
struct RunContext {
    const Options& options;
    std::string tool;
    std::string update_tool;
    size_t tool_workers = 1;  // per input
    std::function<void()> level_done;
    // Claims path for a file that input (its index) brings beside its
    // levels, with bytes, refusing one that would cross another output or
    // replace an input or one of sources, the files the input refers to.
    // shared: another input writes the same bytes there. Returns an empty
    // string, or the fault.
    std::function<std::string(size_t input, const std::string& path, const std::string& bytes,
                              const std::vector<std::string>& sources, bool& shared)>
        claim_copy;
    // Where one input's probes are kept between runs of its levels (null:
    // each run probes).
    BalanceProbes* probes = nullptr;
    explicit RunContext(const Options& o) : options(o) {}
};

struct RequestRun {
    bool ran = false;
    qelt::ToolRun run;
    double seconds = 0.0;        // wall time of the tool's run
    bool out_of_memory = false;  // this process ran out while running it
};

// What a run of every level gives: per level and request the triangles
// kept and their error, and which requests collapsed.
struct LevelRuns {
    std::vector<RequestRun> runs;      // runs[l * requests + r]
    std::vector<uint32_t> targets;     // index counts, same order
    std::vector<bool> collapsed;
    std::string failure;               // the first real failure
    int status = kExitSuccess;
};

// Summary

// One level of one input. error_asset and error_units are the level's
// geometric deviation: the farthest any source vertex lies from the
// level's surface. The simplifier's error is its own measure, the largest
// over the input's requests: relative to the request's extent, with the
// attributes' weighted deviations counted in.
struct LevelReport {
    size_t number = 0;  // from 1
    std::string target;  // as given
    size_t target_triangles = 0;
    size_t triangles = 0;
    size_t vertices = 0;
    double error_asset = 0.0;       // deviation relative to the longest side of the asset's bounding box
    double error_units = 0.0;       // deviation in the file's units
    double simplifier_error = 0.0;  // as the tool returned it
    double seconds = 0.0;           // the tool's runs, summed
    // Where an engine switches to this level (levels/switch_points.h): the
    // share of the screen's height the asset covers, and the camera's
    // distance then, in the file's units.
    double switch_coverage = 0.0;
    double switch_distance = 0.0;
    std::string file;               // "" when not written
    std::string missed;             // why the target was missed; "" when reached
    size_t same_as = 0;             // an earlier level with the same triangles (0: none)
    bool over_warning = false;      // error_asset passed --warn-error
    std::vector<std::string> notes;
};

struct InputReport {
    std::string input;
    std::string status = "failed";  // "written", "skipped" or "failed"
    std::string error;              // the failure, for "failed"
    bool error_names_input = false;  // error starts with the input's name
    double seconds = 0.0;           // wall time for the input
    double asset_extent = 0.0;      // longest side of the bounding box of every part
    double asset_diameter = 0.0;    // its diagonal: the bounding sphere switch points measure
    size_t source_triangles = 0;
    size_t source_vertices = 0;
    std::vector<LevelReport> levels;
    std::vector<std::string> outputs;  // every file written, levels first
    std::vector<std::string> notes;    // about the input as a whole
    // For pictures of an input whose format they do not show, when no
    // output holds its source: the source as one .glb, images held.
    std::string source_glb;
};

}  // namespace qelt_mesh
