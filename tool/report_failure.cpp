/*
 * Prints failure messages to stderr behind one replaceable, process-wide prefix.
 */
#include "tool/report_failure.h"

#include <cstdio>

#include "protocol/diagnostics.h"

namespace qelt {

namespace {

const char* g_prefix = kDiagnosticPrefix;

}  // namespace

void set_report_prefix(const char* prefix) {
    // Only the pointer is kept, so the text must outlive later reports.
    g_prefix = prefix;
}

void report_failure(const char* message) {
    std::fprintf(stderr, "%s%s\n", g_prefix, message);
}

}  // namespace qelt
