#include "mesh/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

namespace qelt_mesh {

namespace {

const char kUsage[] =
    "usage: qelt-lod-mesh [options] INPUT\n"
    "Writes levels of detail of a Wavefront OBJ or glTF 2.0 (.gltf, .glb) mesh,\n"
    "each simplified from the full mesh by qelt-character-lod, in the input's format.\n"
    "\n"
    "levels (one of; default --lods 0.5):\n"
    "  --lods R,R,...          shares of the source triangles, each from 0 to 1\n"
    "  --triangles N,N,...     triangle counts\n"
    "  --error E               stop a level before its relative error passes E,\n"
    "                          0 to 1, in units of the longest bounding-box side\n"
    "                          (default 1: the triangle target alone decides)\n"
    "attributes (weight 0 leaves one out; with all 0, geometry alone decides):\n"
    "  --normal-weight W       vertex normals (default 0.5)\n"
    "  --uv-weight W           texture coordinates (default 1)\n"
    "  --skin-weight W         joint weights of skinned glTF meshes (default 0:\n"
    "                          geometry decides; measured closer to the source)\n"
    "grouping:\n"
    "  --group skin|mesh       meshes drawn with one skin simplified together, so\n"
    "                          their shared borders stay closed (skin, the default),\n"
    "                          or each mesh alone (mesh)\n"
    "  --small-part-size S     connected pieces (eyes, teeth) whose bounding-box\n"
    "                          diagonal is at least S of their mesh's keep their\n"
    "                          share of each level (default 0.02; 0: off)\n"
    "simplifier:\n"
    "  --lock-border           keep vertices on open borders in place\n"
    "  --regularize            light regularisation: more even triangles\n"
    "output:\n"
    "  -o, --output-dir DIR    where the levels go (default .), as\n"
    "                          NAME_lod1.EXT, NAME_lod2.EXT, ...\n"
    "running:\n"
    "  --tool PATH             the qelt-character-lod to run (default: the one\n"
    "                          next to this program, else the one on PATH)\n"
    "  -j, --jobs N            requests run at once (default: one per core)\n"
    "  -h, --help              show this text\n";

bool parse_float(const std::string& text, float& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(parsed))
        return false;
    value = static_cast<float>(parsed);
    return std::isfinite(value);
}

bool parse_count(const std::string& text, size_t& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed == 0 || parsed > SIZE_MAX)
        return false;
    value = static_cast<size_t>(parsed);
    return true;
}

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

std::string parse_levels(bool ratios, const std::string& text, Options& options) {
    if (!options.levels.empty())
        return "give the levels once, with --lods or --triangles";
    for (const std::string& item : split_list(text)) {
        LevelTarget level;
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
        options.levels.push_back(level);
    }
    return "";
}

std::string parse_weight(const std::string& flag, const std::string& text, float& weight) {
    if (!parse_float(text, weight) || weight < 0.0f)
        return flag + " takes a finite weight of at least 0: '" + text + "'";
    return "";
}

// Options without a short form have codes past every character.
enum LongOnly {
    kLods = 256,
    kTriangles,
    kError,
    kNormalWeight,
    kUvWeight,
    kSkinWeight,
    kLockBorder,
    kRegularize,
    kTool,
    kGroup,
    kSmallPartSize,
};

const char kShortOptions[] = "-:ho:j:";  // '-': operands in order; ':': report a missing value

const struct option kLongOptions[] = {
    {"lods", required_argument, nullptr, kLods},
    {"triangles", required_argument, nullptr, kTriangles},
    {"error", required_argument, nullptr, kError},
    {"normal-weight", required_argument, nullptr, kNormalWeight},
    {"uv-weight", required_argument, nullptr, kUvWeight},
    {"skin-weight", required_argument, nullptr, kSkinWeight},
    {"lock-border", no_argument, nullptr, kLockBorder},
    {"regularize", no_argument, nullptr, kRegularize},
    {"output-dir", required_argument, nullptr, 'o'},
    {"tool", required_argument, nullptr, kTool},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"group", required_argument, nullptr, kGroup},
    {"small-part-size", required_argument, nullptr, kSmallPartSize},
    {nullptr, 0, nullptr, 0},
};

// How messages name the option with this code, given the argument it came
// in: its long name when given long, else its letter.
std::string flag_name(int code, const char* arg) {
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
    if (std::strncmp(arg, "--", 2) == 0) {
        std::string text = arg;
        return text.substr(0, text.find('='));
    }
    return std::string("-") + static_cast<char>(code);
}

std::string apply_option(int code, const std::string& flag, const std::string& value, Options& options) {
    switch (code) {
    case kLods:
    case kTriangles:
        return parse_levels(code == kLods, value, options);
    case kError:
        if (!parse_float(value, options.request.target_error) || options.request.target_error < 0.0f ||
            options.request.target_error > 1.0f)
            return "--error takes a relative error from 0 to 1: '" + value + "'";
        return "";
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
        options.request.options |= qelt::kOptionRegularizeLight;
        return "";
    case 'o':
        options.output_dir = value;
        return value.empty() ? flag + " needs a directory" : "";
    case kTool:
        options.tool = value;
        return value.empty() ? "--tool needs a path" : "";
    case 'j':
        return parse_count(value, options.jobs) ? "" : flag + " takes a count of at least 1: '" + value + "'";
    case 'h':
        options.help = true;
        return "";
    case kGroup:
        if (value != "skin" && value != "mesh")
            return "--group takes skin or mesh: '" + value + "'";
        options.request.group = value == "skin" ? GroupBy::kSkin : GroupBy::kMesh;
        return "";
    case kSmallPartSize:
        if (!parse_float(value, options.request.small_part_size) || options.request.small_part_size < 0.0f ||
            options.request.small_part_size > 1.0f)
            return "--small-part-size takes a share from 0 to 1: '" + value + "'";
        return "";
    default:
        return "unknown option '" + flag + "' (see --help)";
    }
}

}  // namespace

const char* usage_text() {
    return kUsage;
}

std::string parse_options(int argc, char** argv, Options& options) {
    bool have_input = false;
    auto add_input = [&](const char* arg) -> std::string {
        if (have_input)
            return "give one input file (also got '" + std::string(arg) + "')";
        options.input = arg;
        have_input = true;
        return "";
    };
    // getopt_long keeps its place in globals: 0 starts it afresh.
    optind = 0;
    opterr = 0;
    while (true) {
        int at = optind == 0 ? 1 : optind;  // the argument getopt_long works on next
        int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (code == -1)
            break;
        const char* arg = at < argc ? argv[at] : "";
        std::string fault;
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
        std::string fault = add_input(argv[i]);
        if (!fault.empty())
            return fault;
    }
    if (options.help)
        return "";
    if (!have_input)
        return "no input file (see --help)";
    if (options.levels.empty()) {
        LevelTarget half;
        half.ratio = 0.5;
        half.text = "0.5";
        options.levels.push_back(half);
    }
    return "";
}

}  // namespace qelt_mesh
