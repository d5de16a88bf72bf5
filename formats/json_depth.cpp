/*
 * Counts open brackets in a loop without recursion, so the check itself needs no more stack for
 * deeper text.
 */
#include "formats/json_depth.h"

namespace qelt_mesh {

bool json_too_deep(const char* text, size_t size, size_t max_depth) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < size; ++i) {
        char c = text[i];
        if (in_string) {
            // Stepping over the escaped character keeps \" from ending the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for zero keeps a stray closing bracket from wrapping the unsigned count.
            --depth;
        }
    }
    return false;
}

}  // namespace qelt_mesh
