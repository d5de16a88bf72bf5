/*
 * Keeps one line of counts up to date on a terminal. start_progress sets the totals and the
 * descriptor, level_done and file_done raise a counter and redraw, and end_progress erases the
 * line. Each of them holds the Progress mutex throughout, so counts and output from several
 * threads do not mix. A descriptor of -1 turns drawing off while counting goes on.
 */
#include "mesh/summary/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qelt_mesh {

namespace {

size_t terminal_width(int fd) {
    struct winsize size;
    // A terminal may answer with 0 columns when its size is not set; that falls back to 80 like a
    // failed call.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void write_text(int fd, const std::string& text) {
    size_t done = 0;
    // write may take only part of the text, so the rest is sent from where it stopped.
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put <= 0)
            return;  // a lost progress line is no fault
        done += static_cast<size_t>(put);
    }
}

// Called with the mutex held.
void draw(Progress& progress) {
    if (progress.fd < 0)
        return;
    std::string text = progress_text(progress.levels_done, progress.levels, progress.files_done, progress.files,
                                     terminal_width(progress.fd));
    // Back to the line's start, the new text, then erase what an older,
    // longer one left.
    write_text(progress.fd, "\r" + text + "\033[K");
    progress.drawn = true;
}

}  // namespace

// Tries ever shorter forms until one fits. "qelt-lod-mesh: 3/8 levels, 1/2 files" is 36 characters
// and needs a width of 37; from 22 to 36 the name is dropped, below that only "3/8" is left, and
// below 4 nothing.
std::string progress_text(size_t levels_done, size_t levels, size_t files_done, size_t files, size_t width) {
    std::string counts = std::to_string(levels_done) + "/" + std::to_string(levels) + " levels, " +
                         std::to_string(files_done) + "/" + std::to_string(files) + " files";
    std::string text = "qelt-lod-mesh: " + counts;
    // The last column stays free: a character there wraps on some terminals.
    size_t room = width > 1 ? width - 1 : 0;
    if (text.size() > room)
        text = counts;
    if (text.size() > room)
        text = std::to_string(levels_done) + "/" + std::to_string(levels);
    if (text.size() > room)
        text.clear();
    return text;
}

void start_progress(Progress& progress, int fd, size_t files, size_t levels) {
    std::lock_guard<std::mutex> lock(progress.mutex);
    // Output sent to a file or pipe gets no line, and so no control sequences.
    progress.fd = isatty(fd) == 1 ? fd : -1;
    progress.files = files;
    progress.levels = levels;
    draw(progress);
}

void level_done(Progress& progress) {
    std::lock_guard<std::mutex> lock(progress.mutex);
    ++progress.levels_done;
    draw(progress);
}

void file_done(Progress& progress) {
    std::lock_guard<std::mutex> lock(progress.mutex);
    ++progress.files_done;
    draw(progress);
}

void end_progress(Progress& progress) {
    std::lock_guard<std::mutex> lock(progress.mutex);
    // Without a drawn line there is nothing to erase, and fd may be -1.
    if (progress.drawn)
        write_text(progress.fd, "\r\033[K");
    // A level or file that finishes after this still counts but no longer draws over later output.
    progress.fd = -1;
}

}  // namespace qelt_mesh
