/*
 * Turns the text of a player's animation.cfg and .skin files into tables. Both parsers walk the
 * text line by line and pass over a line they cannot use, so broken input gives a shorter result
 * and not a fault. An animation's place among the accepted lines gives it its name and body part.
 * The legs' first frames are moved only after the last line is read, since the shift depends on
 * two entries of the table.
 */
#include "scene_read/md3_config.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace qelt_scene {

namespace {

// The game's names for the lines of animation.cfg, in order; Team Arena
// added the last six.
const char* const kAnimationNames[] = {
    "BOTH_DEATH1",   "BOTH_DEAD1",   "BOTH_DEATH2",     "BOTH_DEAD2",    "BOTH_DEATH3",       "BOTH_DEAD3",
    "TORSO_GESTURE", "TORSO_ATTACK", "TORSO_ATTACK2",   "TORSO_DROP",    "TORSO_RAISE",       "TORSO_STAND",
    "TORSO_STAND2",  "LEGS_WALKCR",  "LEGS_WALK",       "LEGS_RUN",      "LEGS_BACK",         "LEGS_SWIM",
    "LEGS_JUMP",     "LEGS_LAND",    "LEGS_JUMPB",      "LEGS_LANDB",    "LEGS_IDLE",         "LEGS_IDLECR",
    "LEGS_TURN",     "TORSO_GETFLAG", "TORSO_GUARDBASE", "TORSO_PATROL", "TORSO_FOLLOWME",    "TORSO_AFFIRMATIVE",
    "TORSO_NEGATIVE",
};
constexpr size_t kNamed = sizeof(kAnimationNames) / sizeof(kAnimationNames[0]);
constexpr size_t kTorsoGesture = 6;
constexpr size_t kLegsWalkCrouched = 13;
constexpr size_t kLegsTurn = 24;

// Indices 0 to 5 are both, 6 to 12 torso, 13 to 24 legs and 25 to 30 torso again; an index past
// the named ones counts as both.
Md3Body body_of(size_t index) {
    if (index < kTorsoGesture || index >= kNamed)
        return Md3Body::kBoth;
    return index >= kLegsWalkCrouched && index <= kLegsTurn ? Md3Body::kLegs : Md3Body::kTorso;
}

// The whole word must be a number: "15" passes, "15.0" and "15x" do not. errno is cleared first
// because strtol sets it on overflow but does not reset it.
bool parse_long(const std::string& word, long& value) {
    errno = 0;
    char* end = nullptr;
    value = std::strtol(word.c_str(), &end, 10);
    // Within a billion either way, so that sums of them cannot overflow.
    return errno == 0 && end != word.c_str() && *end == '\0' && value >= -1000000000L && value <= 1000000000L;
}

std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

}  // namespace

std::vector<Md3Animation> parse_animation_config(const std::string& text) {
    std::vector<Md3Animation> animations;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line) && animations.size() < kMaxMd3Animations) {
        size_t comment = line.find("//");
        if (comment != std::string::npos)
            line.resize(comment);
        std::istringstream words(line);
        std::string first, count, looping, fps;
        if (!(words >> first >> count >> looping >> fps))
            continue;
        long values[4];
        if (!parse_long(first, values[0]) || !parse_long(count, values[1]) || !parse_long(looping, values[2]) ||
            !parse_long(fps, values[3]))
            continue;
        // Skipped lines take no index, so words or comments between the animations do not shift
        // the names.
        size_t index = animations.size();
        Md3Animation animation;
        animation.name = index < kNamed ? kAnimationNames[index] : "ANIMATION_" + std::to_string(index);
        animation.body = body_of(index);
        animation.first = values[0];
        animation.count = values[1];
        animation.fps = static_cast<float>(values[3]);
        animations.push_back(animation);
    }
    if (animations.size() > kLegsWalkCrouched) {
        // With the gesture at 90 and the crouched walk at 220, skip is 130 and the walk starts at
        // 90. It is worked out before the loop, which changes the walk's own first frame.
        long skip = animations[kLegsWalkCrouched].first - animations[kTorsoGesture].first;
        for (Md3Animation& animation : animations)
            if (animation.body == Md3Body::kLegs)
                animation.first -= skip;
    }
    return animations;
}

std::map<std::string, std::string> parse_skin(const std::string& text) {
    std::map<std::string, std::string> textures;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        std::string surface = trim(line.substr(0, comma));
        // Trimming also drops the carriage return of a line that ends in CR LF.
        std::string texture = trim(line.substr(comma + 1));
        if (surface.empty() || texture.empty())
            continue;
        for (char& c : surface)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // emplace keeps the first texture when a surface is named twice.
        textures.emplace(surface, texture);
    }
    return textures;
}

}  // namespace qelt_scene
