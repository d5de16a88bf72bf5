// The progress line on a terminal: one line that fits its width, counting
// finished levels and files, redrawn in place.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace qelt_mesh {

struct Progress {
    int fd = -1;  // the terminal; -1: no line
    std::mutex mutex;
    size_t files = 0, files_done = 0;
    size_t levels = 0, levels_done = 0;
    bool drawn = false;
};

// Starts the line on fd when it is a terminal (nothing otherwise).
void start_progress(Progress& progress, int fd, size_t files, size_t levels);

// Counts one more finished level or file (of any input) and redraws.
void level_done(Progress& progress);
void file_done(Progress& progress);

// Erases the line, so that what follows starts clean.
void end_progress(Progress& progress);

// The line's text for a terminal of width columns: shortened to fit in one
// row with the cursor after it.
std::string progress_text(size_t levels_done, size_t levels, size_t files_done, size_t files, size_t width);

}  // namespace qelt_mesh
