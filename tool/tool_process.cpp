#include "tool/tool_process.h"

#include <csignal>
#include <cstdio>
#include <new>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "io/write_u32.h"
#include "tool/report_failure.h"

namespace qelt {

int run_tool_process(int (*driver)()) {
    // A reader that has gone must show up as a failed write, not kill the
    // process before it can report.
    std::signal(SIGPIPE, SIG_IGN);
#ifdef _WIN32
    // No newline or end-of-file translation on either stream.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    set_stdout_buffer();
#ifdef M_MMAP_THRESHOLD
    // Blocks up to 32 MiB come from the heap instead of fresh mappings, so
    // the decoded arrays reuse the pages that the input buffer's growth has
    // already touched rather than faulting in new ones (a fixed threshold
    // also stops glibc from moving it as blocks are freed).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
    try {
        return driver();
    } catch (const std::bad_alloc&) {
        // The heap or the simplifier's working memory ran out. Every buffer
        // has been released on the way here; nothing was written to stdout.
        return kExitOutOfMemory;
    }
}

}  // namespace qelt
