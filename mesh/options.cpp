/*
 * Walks argv by hand and fills an Options value, with small parsers underneath that check numbers
 * and comma lists. Faults travel upward as message strings, an empty one meaning success, and the
 * first fault ends the walk. Values are stored as they are met, so after a fault options holds
 * whatever came before it. Help, a missing input and the default level are settled after the loop,
 * when the whole command line is known.
 */
#include "mesh/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qelt_mesh {

namespace {

// The 0.5 named here for --lods is the level that parse_options adds at its end, so the two change
// together.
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
    "  --skin-weight W         joint weights of skinned glTF meshes (default 1)\n"
    "simplifier:\n"
    "  --lock-border           keep vertices on open borders in place\n"
    "  --regularize            light regularisation: more even triangles\n"
    "output:\n"
    "  -o, --output-dir DIR    where the levels go (default .), as\n"
    "                          NAME_lod1.EXT, NAME_lod2.EXT, ...\n"
    "  --report FILE.html      also write a viewer of the source and every level\n"
    "  --sheet FILE.png        also write a contact sheet of them (needs chromium)\n"
    "running:\n"
    "  --tool PATH             the qelt-character-lod to run (default: the one\n"
    "                          next to this program, else the one on PATH)\n"
    "  -j, --jobs N            requests run at once (default: one per core)\n"
    "  -h, --help              show this text\n";

// Takes text only when strtod uses it up: "0.5" passes, "0.5x" does not. value may be overwritten
// even when false comes back, because the float range is checked after the store: 1e39 is a finite
// double but too large for a float.
bool parse_float(const std::string& text, float& value) {
    // strtod skips leading white space, so " 1" has to be refused here. Empty text would also pass
    // the end test below, as it starts at its own terminator. The cast keeps isspace defined for
    // bytes above 127.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a fault.
    errno = 0;
    double parsed = std::strtod(text.c_str(), &end);
    // isfinite is needed beside errno, since strtod reads the words "inf" and "nan" without an
    // error.
    if (*end != '\0' || errno != 0 || !std::isfinite(parsed))
        return false;
    value = static_cast<float>(parsed);
    return std::isfinite(value);
}

bool parse_count(const std::string& text, size_t& value) {
    // The digit test comes first because strtoull takes signs and spaces, and turns "-1" into its
    // largest value.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    // Zero is refused, so a count that parsed is at least 1. The SIZE_MAX test matters where
    // size_t is narrower than unsigned long long.
    if (errno != 0 || parsed == 0 || parsed > SIZE_MAX)
        return false;
    value = static_cast<size_t>(parsed);
    return true;
}

// Empty items are kept, so "0.5,,0.2" gives three and an empty text gives one. The number parsers
// then refuse them, which makes a stray comma a fault instead of a silent skip.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // With no comma left, npos - start is still at least the remaining length, so substr takes
        // the rest. After a trailing comma start equals the size, which substr allows and answers
        // with an empty string.
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

// Levels that were already there are refused, so --lods and --triangles can neither be mixed nor
// repeated. Items are appended one by one; when a later one is faulty, the earlier ones stay in
// options.
std::string parse_levels(const std::string& flag, const std::string& text, Options& options) {
    if (!options.levels.empty())
        return "give the levels once, with --lods or --triangles";
    for (const std::string& item : split_list(text)) {
        LevelTarget level;
        level.text = item;
        if (flag == "--lods") {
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

// A weight of 0 is allowed. weight may already hold the bad number when a message is returned, so
// the caller has to stop on it.
std::string parse_weight(const std::string& flag, const std::string& text, float& weight) {
    if (!parse_float(text, weight) || weight < 0.0f)
        return flag + " takes a finite weight of at least 0: '" + text + "'";
    return "";
}

}  // namespace

const char* usage_text() {
    return kUsage;
}

std::string parse_options(int argc, char** argv, Options& options) {
    bool have_input = false;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is too short to be an option and counts as the input, as does whatever
        // follows "--", even if it starts with a dash.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            if (have_input)
                return "give one input file (also got '" + arg + "')";
            options.input = arg;
            have_input = true;
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            // The walk goes on after help, so a faulty option later on the line is still reported.
            options.help = true;
            continue;
        }
        if (arg == "--lock-border") {
            options.lock_border = true;
            continue;
        }
        if (arg == "--regularize") {
            options.regularize = true;
            continue;
        }
        // Every other option takes a value, as "--flag value" or "--flag=value".
        std::string flag = arg, value;
        size_t equals = arg.find('=');
        // Just the long form splits at "=", and at the first one: "--output-dir=a=b" gives the
        // value "a=b", while "-o=dir" is looked up whole and is unknown.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            flag = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        } else {
            // Checked before the next argument is taken, so an unknown option is not reported as
            // lacking a value. The list has to match the chain of comparisons below: a flag left
            // out here would work as "--flag=value" but not as "--flag value".
            static const char* const kValued[] = {"--lods", "--triangles", "--error", "--normal-weight",
                                                  "--uv-weight", "--skin-weight", "-o", "--output-dir",
                                                  "--tool", "-j", "--jobs", "--report", "--sheet"};
            bool valued = false;
            for (const char* known : kValued)
                valued = valued || arg == known;
            if (!valued)
                return "unknown option '" + arg + "' (see --help)";
            if (i + 1 >= argc)
                return arg + " needs a value";
            // The next argument is the value whatever it looks like, so "--error -1" reaches the
            // range check instead of failing as an option.
            value = argv[++i];
        }
        std::string fault;
        if (flag == "--lods" || flag == "--triangles") {
            fault = parse_levels(flag, value, options);
        } else if (flag == "--error") {
            if (!parse_float(value, options.target_error) || options.target_error < 0.0f ||
                options.target_error > 1.0f)
                fault = "--error takes a relative error from 0 to 1: '" + value + "'";
        } else if (flag == "--normal-weight") {
            fault = parse_weight(flag, value, options.weights.normal);
        } else if (flag == "--uv-weight") {
            fault = parse_weight(flag, value, options.weights.uv);
        } else if (flag == "--skin-weight") {
            fault = parse_weight(flag, value, options.weights.skin);
        } else if (flag == "-o" || flag == "--output-dir") {
            options.output_dir = value;
            if (value.empty())
                fault = flag + " needs a directory";
        } else if (flag == "--tool") {
            options.tool = value;
            if (value.empty())
                fault = "--tool needs a path";
        } else if (flag == "--report" || flag == "--sheet") {
            (flag == "--report" ? options.report_html : options.sheet_png) = value;
            if (value.empty())
                fault = flag + " needs a file name";
        } else if (flag == "-j" || flag == "--jobs") {
            if (!parse_count(value, options.jobs))
                fault = flag + " takes a count of at least 1: '" + value + "'";
        } else {
            // The "--flag value" form was filtered by kValued, so this catches unknown names
            // written with "=", and also "--help=x", since the flags without a value were compared
            // whole.
            fault = "unknown option '" + flag + "' (see --help)";
        }
        if (!fault.empty())
            return fault;
    }
    if (options.help)
        return "";
    if (!have_input)
        return "no input file (see --help)";
    // Added after the loop because parse_levels takes a list that is not empty as levels the user
    // gave.
    if (options.levels.empty()) {
        LevelTarget half;
        half.ratio = 0.5;
        half.text = "0.5";
        options.levels.push_back(half);
    }
    return "";
}

}  // namespace qelt_mesh
