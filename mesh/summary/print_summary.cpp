/*
 * Turns the reports of a run into one text, a table or a JSON document, and sends it to stdout or
 * to the --json file. write_summary builds the whole text first and hands it to emit_summary,
 * which picks the destination, so nothing is printed before every report has been formatted.
 * Faults travel back as strings, and an empty one means success.
 */
#include "mesh/summary/print_summary.h"

#include <cstdio>

#include "files/paths.h"
#include "formats/display_text.h"
#include "mesh/summary/summary.h"
#include "files/output_files.h"

namespace qelt_mesh {

namespace {

std::string table_text(const std::vector<InputReport>& reports) {
    std::string out;
    // Failed inputs leave nothing in the table but count here: with two inputs of which one
    // failed, the other still gets its name above its rows.
    bool several = reports.size() > 1;
    for (const InputReport& report : reports) {
        if (report.status == "failed")
            continue;
        if (report.status == "skipped") {
            out += escape_controls(report.input) + ": up to date, skipped (give --force to write it again)\n";
            continue;
        }
        if (several)
            out += (out.empty() ? "" : "\n") + escape_controls(report.input) + ":\n";
        out += format_summary(summary_rows(report));
        // Notes after a blank line: the table ends where they start.
        for (size_t n = 0; n < report.notes.size(); ++n)
            out += (n ? "" : "\n") + ("note: " + escape_controls(report.notes[n])) + '\n';
    }
    return out;
}

}  // namespace

std::string write_summary(const Options& options, const std::vector<InputReport>& reports, OutputFiles& json_file) {
    std::string shard;
    if (options.shard_count)
        shard = std::to_string(options.shard_index) + "/" + std::to_string(options.shard_count);
    return emit_summary(options, options.json ? format_json(reports, shard, screen_json(options)) : table_text(reports), json_file);
}

std::string emit_summary(const Options& options, const std::string& text, OutputFiles& json_file) {
    if (options.json && !options.json_path.empty()) {
        std::string fault = open_output(directory_of(options.json_path), json_file);
        if (fault.empty())
            fault = stage_file(json_file, file_name_of(options.json_path), text);
        if (fault.empty())
            fault = commit_files(json_file);
        if (!fault.empty())
            discard_files(json_file);
        return fault;
    }
    // Text that fwrite accepted may still sit in stdio's buffer and fail on its way out, so the
    // flush is tested too, and first, which makes it run even after a short write.
    bool printed = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) != 0 || !printed)
        return "cannot write the summary to stdout";
    return "";
}

}  // namespace qelt_mesh
