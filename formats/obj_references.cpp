/*
 * Finds file names in OBJ and material library text by looking only at lines that start with a
 * wanted keyword. One line scanner does the splitting; each public function gives it a test for
 * the first word and a callback that collects names from the accepted line's words.
 */
#include "formats/obj_references.h"

#include <algorithm>
#include <cstring>

#include "files/paths.h"

namespace qelt_mesh {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Calls visit(words) for every line of text whose first word keep(word)
// accepts, split at blanks. Other lines cost a look at their first word.
template <typename Keep, typename Visit>
void for_each_statement(const std::string& text, Keep keep, Visit visit) {
    const char* at = text.data();
    const char* end = at + text.size();
    std::vector<std::string> words;
    while (at < end) {
        // A last line without a newline ends at the end of the text.
        const char* line_end = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (!line_end)
            line_end = end;
        while (at < line_end && is_blank(*at))
            ++at;
        const char* word_end = at;
        while (word_end < line_end && !is_blank(*word_end))
            ++word_end;
        // A blank line leaves an empty word, so keep is not called for it.
        if (word_end > at && keep(std::string(at, word_end))) {
            // The vector is reused from line to line, so visit must copy what it keeps.
            words.clear();
            for (const char* word = at; word < line_end;) {
                const char* stop = word;
                while (stop < line_end && !is_blank(*stop))
                    ++stop;
                words.emplace_back(word, stop);
                word = stop;
                while (word < line_end && is_blank(*word))
                    ++word;
            }
            visit(words);
        }
        at = line_end + 1;
    }
}

}  // namespace

bool mtl_names_texture(const std::string& keyword) {
    return keyword.compare(0, 4, "map_") == 0 || keyword == "bump" || keyword == "disp" || keyword == "decal" ||
           keyword == "refl" || keyword == "norm";
}

std::vector<std::string> obj_material_libraries(const std::string& text) {
    std::vector<std::string> names;
    auto keep = [](const std::string& keyword) { return keyword == "mtllib"; };
    for_each_statement(text, keep, [&](const std::vector<std::string>& words) {
        for (size_t w = 1; w < words.size(); ++w) {
            std::string name = forward_slashes(words[w]);
            // Compared after the slashes are turned, so two spellings of one path count once.
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    });
    return names;
}

std::vector<std::string> mtl_textures(const std::string& text) {
    std::vector<std::string> names;
    for_each_statement(text, mtl_names_texture, [&](const std::vector<std::string>& words) {
        // "map_Kd -s 2 2 1 wood.png" gives "wood.png", passing over the options. A keyword alone
        // is skipped, since back() would return the keyword itself. Repeated names stay repeated.
        if (words.size() >= 2)
            names.push_back(forward_slashes(words.back()));
    });
    return names;
}

}  // namespace qelt_mesh
