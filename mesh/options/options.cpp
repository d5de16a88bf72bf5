/*
 * Turns the command line into an Options record and works out how many tool runs may go at once.
 * parse_options walks argv with getopt_long, passes each option's code and value to apply_option
 * and each operand to the input list, and checks combinations and fills in defaults once all
 * arguments are read. Functions that return a string give an empty one for success and otherwise
 * the message to show; the first message ends the parse and leaves options partly filled.
 * getopt_long keeps its state in globals, so two parses must not run at the same time.
 */
#include "mesh/options/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>

#include <getopt.h>
#include <unistd.h>

namespace qelt_mesh {

namespace {

// Nothing here is built from the constants or defaults, so the numbers have to be kept in step by
// hand: "default 4; 1 to 7" repeats kDefaultMaxLevels and kMostLevels, "default --lods 0.5" the
// level parse_options adds, and "default 600" the initial value of Options::timeout_seconds. A new
// option also needs a code in LongOnly, a row in kLongOptions and a case in apply_option.
const char kUsage[] =
    "usage: qelt-lod-mesh [options] INPUT...\n"
    "Writes levels of detail of Wavefront OBJ and glTF 2.0 (.gltf, .glb) meshes,\n"
    "each simplified from the full mesh by qelt-character-lod, in the input's format.\n"
    "An INPUT that is a folder stands for the .obj, .gltf and .glb files in it\n"
    "and its subfolders (symbolic links to folders are not followed).\n"
    "\n"
    "levels (one of; default --lods 0.5), finest first, none above the one before:\n"
    "  --lods R,R,...          shares of the source triangles, each from 0 to 1\n"
    "  --triangles N,N,...     triangle counts\n"
    "  --pixel-error T         chosen by screen error: as many levels as pay\n"
    "                          (each at most 3/4 of the one before), each the\n"
    "                          fewest triangles that stay within T pixels of\n"
    "                          the source from where the one before gives way;\n"
    "                          each input its own chain (see switch points)\n"
    "  --max-levels N          with --pixel-error: at most N levels (default 4;\n"
    "                          1 to 7: Unity's LOD Group holds 8, the source too)\n"
    "  --min-triangles N       with --pixel-error: no level below N triangles\n"
    "  --error E               stop a level before the simplifier's error passes\n"
    "                          E, 0 to 1, in units of the longest side of the\n"
    "                          whole asset's bounding box (default 1: the target\n"
    "                          alone decides)\n"
    "  --warn-error E          flag a level whose surface strays further than E\n"
    "                          from the source, 0 to 1 in the same units, in the\n"
    "                          summary and JSON: parts of it are likely gone\n"
    "                          (default 0.1; 1: never)\n"
    "switch points (MSFT_screencoverage in the one glTF file, the summary, JSON):\n"
    "  a level may show --pixel-error pixels of deviation from the source (1\n"
    "  with --lods and --triangles) before the next finer one takes over, on\n"
    "  --screen-height H       a viewport H pixels high (default 1080)\n"
    "attributes (weight 0 leaves one out; with all 0, geometry alone decides):\n"
    "  --normal-weight W       vertex normals (default 0.1: measured to shade\n"
    "                          closer to the source at the same deviation)\n"
    "  --uv-weight W           texture coordinates (default 1)\n"
    "  --skin-weight W         joint weights of skinned glTF meshes (default 0:\n"
    "                          geometry decides; measured closer to the source)\n"
    "grouping:\n"
    "  --group skin|mesh       meshes drawn with one skin simplified together, so\n"
    "                          their shared borders stay closed (skin, the default),\n"
    "                          or each mesh alone (mesh)\n"
    "  --keep-hard-edges       keep the corners of hard edges (equal but for their\n"
    "                          normals) apart, as seams (default: welded; see\n"
    "                          README)\n"
    "  --no-balance            share each level between meshes simplified apart\n"
    "                          by their sizes (faster) rather than by one error\n"
    "                          threshold found by trial runs (the default)\n"
    "  --small-part-size F     a separate piece (eye, wing) that a level drops\n"
    "                          comes back as a coarse version, paid for by the\n"
    "                          body, when its bounding-box diagonal is at least F\n"
    "                          times the level's error (e.g. 2; default 0: off)\n"
    "simplifier:\n"
    "  --lock-border           keep vertices on open borders in place\n"
    "  --regularize            light regularisation: more even triangles (the\n"
    "                          default, measured closer to the source)\n"
    "  --no-regularize         without it\n"
    "  --keep-seams            moved levels keep UV seams where they are\n"
    "                          (default: collapses may cross them, the moved\n"
    "                          texture coordinates following)\n"
    "  --keep-vertices         levels use the source's vertices unchanged\n"
    "                          (default: moved by qelt-character-lod-update to\n"
    "                          stand for the ones collapsed into them; the one\n"
    "                          glTF file's levels then add only their indices)\n"
    "output:\n"
    "  -o, --output-dir DIR    where the levels go (default .): NAME_lods.gltf or\n"
    "                          NAME_lods.glb with every level for glTF input,\n"
    "                          NAME_lod1.obj, NAME_lod2.obj, ... for OBJ input;\n"
    "                          the files of a folder INPUT keep its subfolders.\n"
    "                          Textures and material files the levels use are\n"
    "                          copied beside them (embedded in .glb)\n"
    "  --vertex-encoding E     how the one glTF file stores normals, tangents,\n"
    "                          texture coordinates, colours and weights: quantized\n"
    "                          (the default; 16-bit normals need the reader to\n"
    "                          know KHR_mesh_quantization) or float (as the source)\n"
    "  --source-vertex-ids     glTF levels that carry vertices of their own name\n"
    "                          each one's vertex in the source primitive, in an\n"
    "                          attribute _SOURCE_VERTEX (float scalars), for tools\n"
    "                          that rebuild levels from their copy of the source\n"
    "  --separate              a file per level for glTF input too:\n"
    "                          NAME_lod1.EXT, NAME_lod2.EXT, ...\n"
    "  --force                 replace existing outputs (without it an existing\n"
    "                          output stops the run before anything is written,\n"
    "                          and an input whose outputs are up to date is skipped)\n"
    "  --json[=FILE]           the summary as JSON, on stdout or in FILE\n"
    "  --report FILE.html      also write a viewer of the source and every level\n"
    "  --sheet FILE.png        also write a contact sheet of them (needs chromium)\n"
    "running:\n"
    "  --tool PATH             the qelt-character-lod to run (default: the one\n"
    "                          next to this program, else the one on PATH)\n"
    "  --update-tool PATH      the qelt-character-lod-update to run for levels\n"
    "                          that move vertices (default: found the same way)\n"
    "  --blender PATH          the Blender that writes an FBX input's FBX chain,\n"
    "                          NAME_lods.fbx beside NAME_lods.glb (default: blender\n"
    "                          on PATH; without one the chain is not written)\n"
    "  -j, --jobs N            tool runs at once, across files (default: one per core)\n"
    "  -h, --help              show this text\n"
    "  --version               show the version of this program and its filter\n"
    "farms:\n"
    "  --shard I/N             keep the inputs of shard I of N (0 <= I < N), chosen\n"
    "                          by a hash of each input's path within its INPUT, so\n"
    "                          N tasks running this command share the inputs\n"
    "  --merge-summaries       merge the --json summaries of shard runs, given as\n"
    "                          INPUT (files, or folders of .json files): per input,\n"
    "                          written over failed over skipped; exit 2 when an\n"
    "                          input failed or a shard's summary is missing\n"
    "untrusted input:\n"
    "  --allow-outside DIR     let the input refer to files in DIR too (repeatable;\n"
    "                          by default only its own folder)\n"
    "  --timeout SECONDS       stop a request that runs longer (default 600)\n"
    "  -j is capped at twice the cores and at what the available memory holds\n";

// Taller than any screen or render target.
constexpr size_t kMaxScreenHeight = 65536;

// Levels chosen by --pixel-error: each is drawn over one halving of the
// screen coverage, so four reach from full height to a sixteenth; Unity's
// LOD Group holds 8 levels, the source's among them.
constexpr size_t kDefaultMaxLevels = 4;
constexpr size_t kMostLevels = 7;

// More shards than any farm runs tasks at once.
constexpr size_t kMaxShards = 1000000;

// Timeouts are kept in milliseconds in an unsigned.
constexpr size_t kMaxTimeoutSeconds = 86400;

// The most a tool run may take: a request at every limit (a million
// vertices of 32 attributes, two million triangles) peaks at about 1,000 MiB
// in either tool, the update tool in steps included; the front end holds
// its copy of the request (157 MiB) and of the answer beside it.
constexpr size_t kWorstRunBytes = size_t(1280) << 20;

// Bytes of memory available now: MemAvailable, else the physical memory.
size_t available_memory() {
    // Where the file can't be opened or has no such line, control falls through to the physical
    // memory below.
    if (std::FILE* info = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        // sscanf returns 1 only when the literal "MemAvailable:" matches and a number follows, so
        // every line before it leaves found false and the loop stops at the first match or at the
        // end of the file.
        while (!found && std::fgets(line, sizeof(line), info))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        std::fclose(info);
        // The value is in KiB and is shifted by 10 to give bytes; capping it at SIZE_MAX >> 10
        // first keeps that shift from overflowing a narrow size_t.
        if (found)
            return static_cast<size_t>(std::min<unsigned long long>(kib, SIZE_MAX >> 10)) << 10;
    }
    // sysconf gives -1 for a value it can't tell. The result is then exactly one worst-case run,
    // so max_jobs comes to 1 rather than to a number based on nothing.
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page) : kWorstRunBytes;
}

// Reads the whole of text as one finite number. It returns false for empty text, trailing
// characters ("0.5x"), "inf", "nan" and a range error; callers check the bounds of their own
// option afterwards.
bool parse_float(const std::string& text, float& value) {
    // strtod skips leading white space by itself, so " 0.5" would pass without this test. Trailing
    // space is caught below, where end must be at the terminator.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(parsed))
        return false;
    // A number can be finite as a double and still too large for a float: 1e300 passes the test
    // above and becomes infinite here, so it is tested again after narrowing. value has been
    // overwritten by then, even when the result is false.
    value = static_cast<float>(parsed);
    return std::isfinite(value);
}

// Reads a decimal count of at least 1 and leaves value alone on failure. Because 0 is refused,
// fields such as jobs, max_levels, min_triangles and shard_count can use 0 to mean that their
// option was not given.
bool parse_count(const std::string& text, size_t& value) {
    // strtoull accepts signs and leading space, and turns "-1" into a huge positive number;
    // allowing digits only keeps those out. The end pointer is then not needed, as nothing but
    // digits is left to read.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    // errno is set when the digits exceed unsigned long long; the last comparison matters where
    // size_t is narrower than that.
    if (errno != 0 || parsed == 0 || parsed > SIZE_MAX)
        return false;
    value = static_cast<size_t>(parsed);
    return true;
}

// Splits at each comma and keeps empty items, so the result has at least one element. "0.5,,0.25"
// gives "0.5", "" and "0.25", and the empty one is then refused by the number parsers instead of
// being dropped silently.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // For the last item comma is npos, and npos - start is still a length far past the end,
        // which substr cuts to what is left.
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

// Appends one LevelTarget per item, as a share or as a triangle count. Each item is checked before
// it is added, but the ones ahead of a faulty item stay in options.levels.
std::string parse_levels(bool ratios, const std::string& text, Options& options) {
    // A successful call adds at least one level, so a non-empty list means that either flag came
    // earlier. This refuses both a repeated --lods and a mix of --lods with --triangles, which
    // would otherwise run together into one chain.
    if (!options.levels.empty())
        return "give the levels once, with --lods or --triangles";
    for (const std::string& item : split_list(text)) {
        LevelTarget level;
        // The item is kept as the user typed it, so that messages can quote "0.50" rather than a
        // reformatted number.
        level.text = item;
        if (ratios) {
            float ratio = 0.0f;
            if (!parse_float(item, ratio) || ratio < 0.0f || ratio > 1.0f)
                return "--lods takes shares from 0 to 1, separated by commas: '" + item + "'";
            level.ratio = ratio;
        } else {
            level.is_ratio = false;
            if (!parse_count(item, level.triangles))
                return "--triangles takes counts of at least 1, separated by commas: '" + item + "'";
        }
        // A chain gets coarser from level to level: MSFT_lod and the
        // summary take level 1 as the finest. A level out of order is a
        // typing slip more often than a wish, so it is refused, not sorted.
        if (!options.levels.empty()) {
            // Equal neighbours pass. With --lods 0.5,0.25,0.25 all three are kept, while 0.25,0.5
            // stops at the second item with "'0.5' follows '0.25'".
            const LevelTarget& before = options.levels.back();
            if (ratios ? level.ratio > before.ratio : level.triangles > before.triangles)
                return std::string(ratios ? "--lods" : "--triangles") +
                       " goes from the finest level to the coarsest; each at most the one before: '" + item +
                       "' follows '" + before.text + "'";
        }
        options.levels.push_back(level);
    }
    return "";
}

// I/N with 0 <= I < N <= kMaxShards.
std::string parse_shard(const std::string& text, Options& options) {
    // Without a slash, substr(0, npos) makes the whole text the index and the count is left empty,
    // which parse_count refuses. "1/2/3" fails as well, since its count would be "2/3".
    size_t slash = text.find('/');
    std::string index = text.substr(0, slash), count = slash == std::string::npos ? "" : text.substr(slash + 1);
    size_t parsed_index = 0;
    // parse_count refuses zero, but shards are numbered from 0, so a plain "0" is let through here
    // with parsed_index at its initial 0. For 8 shards the accepted values run from 0/8 to 7/8.
    bool index_ok = index == "0" || parse_count(index, parsed_index);
    if (!index_ok || !parse_count(count, options.shard_count) || options.shard_count > kMaxShards ||
        parsed_index >= options.shard_count)
        return "--shard takes I/N, 0 <= I < N <= " + std::to_string(kMaxShards) + ": '" + text + "'";
    // A successful parse leaves shard_count at 1 or more, which parse_options later takes as the
    // sign that --shard was given.
    options.shard_index = parsed_index;
    return "";
}

// The flag is passed in because the three weight options share this check, and the message has to
// name the one that was used.
std::string parse_weight(const std::string& flag, const std::string& text, float& weight) {
    if (!parse_float(text, weight) || weight < 0.0f)
        return flag + " takes a finite weight of at least 0: '" + text + "'";
    return "";
}

// Options without a short form have codes past every character.
enum LongOnly {
    // Starting at 256 also keeps these codes clear of the values getopt_long returns for its own
    // purposes: 1 for an operand, '?' for an unknown option and ':' for a missing value.
    kLods = 256,
    kTriangles,
    kError,
    kNormalWeight,
    kUvWeight,
    kSkinWeight,
    kLockBorder,
    kRegularize,
    kNoRegularize,
    kReport,
    kSheet,
    kTool,
    kSeparate,
    kForce,
    kJson,
    kAllowOutside,
    kTimeout,
    kGroup,
    kSmallPartSize,
    kNoBalance,
    kKeepHardEdges,
    kWarnError,
    kShard,
    kMergeSummaries,
    kKeepVertices,
    kUpdateTool,
    kKeepSeams,
    kBlender,
    kPixelError,
    kVertexEncoding,
    kScreenHeight,
    kMaxLevels,
    kMinTriangles,
    kVersion,
    kSourceVertexIds,
};

// The ':' has this meaning only directly after the leading '-'. Without it a missing value would
// come back as '?' and be reported as an unknown option.
const char kShortOptions[] = "-:ho:j:";  // '-': operands in order; ':': report a missing value

// With a null flag pointer in each row, getopt_long returns the last column. Rows that carry a
// letter ('o', 'j', 'h') therefore share a case with the short option. The value of --json is
// optional and so must be attached as --json=FILE; in "--json FILE" the second word is taken as an
// input. The row of nulls ends the table for getopt_long and for the loop in flag_name.
const struct option kLongOptions[] = {
    {"lods", required_argument, nullptr, kLods},
    {"triangles", required_argument, nullptr, kTriangles},
    {"error", required_argument, nullptr, kError},
    {"normal-weight", required_argument, nullptr, kNormalWeight},
    {"uv-weight", required_argument, nullptr, kUvWeight},
    {"skin-weight", required_argument, nullptr, kSkinWeight},
    {"lock-border", no_argument, nullptr, kLockBorder},
    {"regularize", no_argument, nullptr, kRegularize},
    {"no-regularize", no_argument, nullptr, kNoRegularize},
    {"report", required_argument, nullptr, kReport},
    {"sheet", required_argument, nullptr, kSheet},
    {"output-dir", required_argument, nullptr, 'o'},
    {"tool", required_argument, nullptr, kTool},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"separate", no_argument, nullptr, kSeparate},
    {"force", no_argument, nullptr, kForce},
    {"json", optional_argument, nullptr, kJson},
    {"allow-outside", required_argument, nullptr, kAllowOutside},
    {"timeout", required_argument, nullptr, kTimeout},
    {"group", required_argument, nullptr, kGroup},
    {"small-part-size", required_argument, nullptr, kSmallPartSize},
    {"no-balance", no_argument, nullptr, kNoBalance},
    {"keep-hard-edges", no_argument, nullptr, kKeepHardEdges},
    {"warn-error", required_argument, nullptr, kWarnError},
    {"shard", required_argument, nullptr, kShard},
    {"merge-summaries", no_argument, nullptr, kMergeSummaries},
    {"keep-vertices", no_argument, nullptr, kKeepVertices},
    {"update-tool", required_argument, nullptr, kUpdateTool},
    {"keep-seams", no_argument, nullptr, kKeepSeams},
    {"blender", required_argument, nullptr, kBlender},
    {"pixel-error", required_argument, nullptr, kPixelError},
    {"vertex-encoding", required_argument, nullptr, kVertexEncoding},
    {"screen-height", required_argument, nullptr, kScreenHeight},
    {"max-levels", required_argument, nullptr, kMaxLevels},
    {"min-triangles", required_argument, nullptr, kMinTriangles},
    {"version", no_argument, nullptr, kVersion},
    {"source-vertex-ids", no_argument, nullptr, kSourceVertexIds},
    {nullptr, 0, nullptr, 0},
};

// How messages name the option with this code, given the argument it came
// in: its long name when given long, else its letter.
std::string flag_name(int code, const char* arg) {
    // Looking the name up by code rather than copying arg gives the full spelling where
    // getopt_long accepted an abbreviation: "--job" is reported as "--jobs", and "-j" stays "-j".
    // Codes of 256 and up come only from long arguments, so the cast to a character below is for
    // real letters.
    if (std::strncmp(arg, "--", 2) == 0) {
        for (const struct option* o = kLongOptions; o->name; ++o)
            if (o->val == code)
                return std::string("--") + o->name;
    }
    return std::string("-") + static_cast<char>(code);
}

// The option as the user wrote it, for one that is not known: a long one
// up to any '=', else its letter.
std::string unknown_name(int code, const char* arg) {
    // The code can't name an unknown long option, because getopt_long leaves optopt at 0 for a
    // name it does not recognise. The text itself is used instead: "--colour=red" becomes
    // "--colour".
    if (std::strncmp(arg, "--", 2) == 0) {
        std::string text = arg;
        return text.substr(0, text.find('='));
    }
    return std::string("-") + static_cast<char>(code);
}

// Applies a single option and checks its value alone; rules that involve several options wait for
// the end of parse_options, so that their order on the command line does not matter. Some cases
// store the value before testing it, which relies on the caller giving up at the first message. A
// repeated option overwrites the earlier value, except that levels are refused a second time and
// --allow-outside adds to its list.
std::string apply_option(int code, const std::string& flag, const std::string& value, Options& options) {
    switch (code) {
    case kLods:
    case kTriangles:
        return parse_levels(code == kLods, value, options);
    case kError:
        // The number is parsed straight into the settings, so a value out of range has already
        // been stored when the message is returned.
        if (!parse_float(value, options.request.target_error) || options.request.target_error < 0.0f ||
            options.request.target_error > 1.0f)
            return "--error takes a relative error from 0 to 1: '" + value + "'";
        return "";
    case kWarnError:
        if (!parse_float(value, options.warn_error) || options.warn_error < 0.0f || options.warn_error > 1.0f)
            return "--warn-error takes a relative error from 0 to 1: '" + value + "'";
        return "";
    case kVertexEncoding:
        if (value != "float" && value != "quantized")
            return "--vertex-encoding takes float or quantized: '" + value + "'";
        options.encoding = value == "float" ? VertexEncoding::kFloat : VertexEncoding::kQuantized;
        return "";
    case kPixelError: {
        float pixels = 0.0f;
        // Zero has to be refused here: parse_options takes pixel_error > 0 as the sign that the
        // levels are to be chosen by screen error, so a stored 0 would look as if the option had
        // not been given.
        if (!parse_float(value, pixels) || pixels <= 0.0f || pixels > 1000.0f)
            return "--pixel-error takes pixels above 0, at most 1000: '" + value + "'";
        options.pixel_error = pixels;
        return "";
    }
    case kScreenHeight: {
        size_t height = 0;
        if (!parse_count(value, height) || height > kMaxScreenHeight)
            return "--screen-height takes pixels from 1 to " + std::to_string(kMaxScreenHeight) + ": '" + value + "'";
        options.screen_height = static_cast<double>(height);
        return "";
    }
    case kMaxLevels:
        // A count of 0 never gets through parse_count, which leaves 0 free to mean "use the
        // default" in parse_options.
        if (!parse_count(value, options.max_levels) || options.max_levels > kMostLevels)
            return "--max-levels takes a count from 1 to " + std::to_string(kMostLevels) + ": '" + value + "'";
        return "";
    case kMinTriangles:
        return parse_count(value, options.min_triangles) ? ""
                                                         : "--min-triangles takes a count of at least 1: '" + value + "'";
    case kNormalWeight:
        return parse_weight(flag, value, options.request.weights.normal);
    case kUvWeight:
        return parse_weight(flag, value, options.request.weights.uv);
    case kSkinWeight:
        return parse_weight(flag, value, options.request.weights.skin);
    case kLockBorder:
        options.request.options |= qelt::kOptionLockBorder;
        return "";
    case kRegularize:
        // parse_options sets this bit before it reads any argument, so the flag matters only after
        // an earlier --no-regularize; of the two, the last one given wins.
        options.request.options |= qelt::kOptionRegularizeLight;
        return "";
    case kNoRegularize:
        options.request.options &= ~qelt::kOptionRegularizeLight;
        return "";
    case kReport:
        options.report_html = value;
        return value.empty() ? "--report needs a file name" : "";
    case kSheet:
        options.sheet_png = value;
        return value.empty() ? "--sheet needs a file name" : "";
    case 'o':
        options.output_dir = value;
        return value.empty() ? flag + " needs a directory" : "";
    case kTool:
        options.tool = value;
        return value.empty() ? "--tool needs a path" : "";
    case 'j':
        // flag is "-j" or "--jobs", as the user wrote it. The count is stored uncut here and
        // limited to max_jobs() after the loop.
        return parse_count(value, options.jobs) ? "" : flag + " takes a count of at least 1: '" + value + "'";
    case 'h':
        options.help = true;
        return "";
    case kVersion:
        options.version = true;
        return "";
    case kSeparate:
        options.separate = true;
        return "";
    case kSourceVertexIds:
        options.source_vertex_ids = true;
        return "";
    case kNoBalance:
        options.balance = false;
        return "";
    case kKeepHardEdges:
        options.request.weld_hard_edges = false;
        return "";
    case kKeepVertices:
        options.vertices = VertexMode::kKeep;
        return "";
    case kKeepSeams:
        options.request.cross_seams = false;
        return "";
    case kUpdateTool:
        options.update_tool = value;
        return value.empty() ? "--update-tool needs a path" : "";
    case kBlender:
        options.blender = value;
        return value.empty() ? "--blender needs a path" : "";
    case kForce:
        options.force = true;
        return "";
    case kJson:
        options.json = true;
        // A bare --json arrives as an empty value, so it, "--json=" and "--json=-" all leave the
        // path empty, which stands for stdout.
        options.json_path = value == "-" ? "" : value;
        return "";
    case kAllowOutside:
        options.allow_outside.push_back(value);
        return value.empty() ? "--allow-outside needs a directory" : "";
    case kTimeout: {
        size_t seconds = 0;
        // The bound is tested before the cast, so the narrowing to unsigned loses nothing. At the
        // largest value, 86400 seconds, the time in milliseconds is 86400000, which still fits 32
        // bits.
        if (!parse_count(value, seconds) || seconds > kMaxTimeoutSeconds)
            return "--timeout takes seconds from 1 to " + std::to_string(kMaxTimeoutSeconds) + ": '" + value + "'";
        options.timeout_seconds = static_cast<unsigned>(seconds);
        return "";
    }
    case kGroup:
        if (value != "skin" && value != "mesh")
            return "--group takes skin or mesh: '" + value + "'";
        options.request.group = value == "skin" ? GroupBy::kSkin : GroupBy::kMesh;
        return "";
    case kShard:
        return parse_shard(value, options);
    case kMergeSummaries:
        options.merge_summaries = true;
        return "";
    case kSmallPartSize: {
        float factor = 0.0f;
        if (!parse_float(value, factor) || factor < 0.0f || factor > 1000.0f)
            return "--small-part-size takes a factor from 0 to 1000: '" + value + "'";
        options.small_part_factor = factor;
        return "";
    }
    // Each code in the option tables has its own case above, so this is reached only when a row is
    // added to a table without one.
    default:
        return "unknown option '" + flag + "' (see --help)";
    }
}

}  // namespace

// Takes the smaller of two limits, and at least 1 so that work can go on when memory is short.
// With 8 cores and 6 GiB available, twice the cores is 16 but 6144 / 1280 MiB gives 4, so the
// answer is 4. Available memory is read afresh on each call, so two calls can differ.
size_t max_jobs() {
    // hardware_concurrency may return 0 when the number of cores is not known; that counts as one
    // core.
    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<size_t>(1, std::min(cores * 2, available_memory() / kWorstRunBytes));
}

size_t default_jobs() {
    // One run per core unless memory allows fewer. With 8 cores, 32 GiB available gives a max_jobs
    // of 16 and a default of 8, while 6 GiB brings both down to 4.
    return std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), max_jobs());
}

const char* usage_text() {
    return kUsage;
}

// Reads all arguments in one pass and only then applies the rules that span options. Inputs and
// levels are appended to what options already holds, so it should be passed in freshly
// constructed. Defaults that the user can switch off are set before the loop, and those that
// depend on what was given are set after it.
std::string parse_options(int argc, char** argv, Options& options) {
    // Light regularisation is on unless --no-regularize: on the quality
    // corpus it gave levels closer to the source.
    options.request.options |= qelt::kOptionRegularizeLight;
    auto add_input = [&](const char* arg) -> std::string {
        if (*arg == '\0')
            return "an input path is empty";
        options.inputs.push_back(arg);
        return "";
    };
    // getopt_long keeps its place in globals: 0 starts it afresh.
    optind = 0;
    // Stops getopt_long from printing messages of its own, since faults are returned to the caller
    // as text.
    opterr = 0;
    while (true) {
        // Noted before the call because getopt_long moves optind on: after "-j 4" it already
        // points past both words, and the spelling would be lost. The 0 that asks for a fresh
        // start stands for the first argument, argv[1].
        int at = optind == 0 ? 1 : optind;  // the argument getopt_long works on next
        int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (code == -1)
            break;
        const char* arg = at < argc ? argv[at] : "";
        std::string fault;
        // The leading '-' in kShortOptions makes getopt_long hand over operands as code 1 where
        // they stand, so "a.obj -j 4 b.obj" gives the inputs a.obj and b.obj in that order, with
        // the option between them still recognised.
        if (code == 1)
            fault = add_input(optarg);
        else if (code == '?')
            fault = "unknown option '" + unknown_name(optopt, arg) + "' (see --help)";
        else if (code == ':')
            fault = flag_name(optopt, arg) + " needs a value";
        else
            fault = apply_option(code, flag_name(code, arg), optarg ? optarg : "", options);
        if (!fault.empty())
            return fault;
    }
    // What follows "--" is input, whatever it looks like.
    for (int i = optind; i < argc; ++i) {
        // getopt_long leaves optind just after a "--"; without one it ends at argc and this loop
        // has nothing to do.
        std::string fault = add_input(argv[i]);
        if (!fault.empty())
            return fault;
    }
    // Asking for help or the version needs no input, so the completeness checks below are skipped.
    // A fault found in the loop still takes precedence, even when --help came before it.
    if (options.help || options.version)
        return "";
    // Zero is left as it is, since it means that -j was not given, and is not to be confused with
    // a limit.
    if (options.jobs)
        options.jobs = std::min(options.jobs, max_jobs());
    if (options.inputs.empty())
        return options.merge_summaries ? "no summary to merge (see --help)" : "no input file (see --help)";
    if (options.merge_summaries && options.shard_count)
        return "--merge-summaries merges the summaries of every shard; leave out --shard";
    // In this mode options.levels stays empty on return, so whoever reads the options must test
    // pixel_error before relying on the list. Returning here also passes over the 0.5 default and
    // the check that ties --max-levels and --min-triangles to --pixel-error.
    if (options.pixel_error > 0.0) {
        // The levels are chosen per input (run/pixel_levels.h).
        if (!options.levels.empty())
            return "--pixel-error chooses the levels; leave out --lods and --triangles";
        if (options.max_levels == 0)
            options.max_levels = kDefaultMaxLevels;
        return "";
    }
    // Both fields are non-zero only when their flags were given. When both were, the message names
    // --max-levels.
    if (options.max_levels || options.min_triangles)
        return std::string(options.max_levels ? "--max-levels" : "--min-triangles") + " goes with --pixel-error";
    // The text is filled in as though the user had typed 0.5, so this level looks the same as one
    // from parse_levels.
    if (options.levels.empty()) {
        LevelTarget half;
        half.ratio = 0.5;
        half.text = "0.5";
        options.levels.push_back(half);
    }
    return "";
}

}  // namespace qelt_mesh
