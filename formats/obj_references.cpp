#include "formats/obj_references.h"

#include <algorithm>

namespace qelt_mesh {

namespace {

// Calls visit(words) for every line of text, split at blanks.
template <typename Visit>
void for_each_line(const std::string& text, Visit visit) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        words.clear();
        size_t word = at;
        while (true) {
            word = text.find_first_not_of(" \t\r", word);
            if (word == std::string::npos || word >= end)
                break;
            size_t word_end = std::min(text.find_first_of(" \t\r", word), end);
            words.push_back(text.substr(word, word_end - word));
            word = word_end;
        }
        if (!words.empty())
            visit(words);
        at = end + 1;
    }
}

}  // namespace

bool mtl_names_texture(const std::string& keyword) {
    return keyword.compare(0, 4, "map_") == 0 || keyword == "bump" || keyword == "disp" || keyword == "decal" ||
           keyword == "refl" || keyword == "norm";
}

std::vector<std::string> obj_material_libraries(const std::string& text) {
    std::vector<std::string> names;
    for_each_line(text, [&](const std::vector<std::string>& words) {
        if (words[0] != "mtllib")
            return;
        for (size_t w = 1; w < words.size(); ++w)
            if (std::find(names.begin(), names.end(), words[w]) == names.end())
                names.push_back(words[w]);
    });
    return names;
}

std::vector<std::string> mtl_textures(const std::string& text) {
    std::vector<std::string> names;
    for_each_line(text, [&](const std::vector<std::string>& words) {
        if (words.size() >= 2 && mtl_names_texture(words[0]))
            names.push_back(words.back());
    });
    return names;
}

}  // namespace qelt_mesh
