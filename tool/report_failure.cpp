#include "tool/report_failure.h"

#include <cstdio>

namespace qelt {

void report_failure(const char* message) {
    std::fprintf(stderr, "qelt-character-lod: %s\n", message);
}

}  // namespace qelt
