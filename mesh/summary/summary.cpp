/*
 * Formats input reports in two independent ways. For the table, summary_rows flattens one report
 * into rows of escaped text and plain numbers, and format_summary measures every cell before it
 * lays out a line, so it needs all the rows at once. For JSON, format_json walks the reports
 * itself and appends to a single string, with append_level writing each level. The two differ on
 * absent values: a distance below zero is a dash in the table but stays a number in JSON.
 */
#include "mesh/summary/summary.h"

#include "formats/display_text.h"
#include "formats/json_string.h"
#include "mesh/levels/switch_points.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qelt_mesh {

namespace {

// format must take exactly one double. The buffer holds 63 characters and snprintf cuts off what
// is longer; the %g formats used here stay far below that.
std::string number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Joins the remarks on a level with "; ", the level's own notes last. A target of 500 missed for
// "locked borders" with same_as 2 gives "target 500 missed: locked borders; same as level 2". A
// same_as of 0 means no such level and adds nothing.
std::string level_note(const LevelReport& level) {
    std::string note;
    auto add = [&](const std::string& text) { note += (note.empty() ? "" : "; ") + text; };
    if (level.over_warning)
        add("error past --warn-error: parts may be gone");
    if (!level.missed.empty())
        add("target " + std::to_string(level.target_triangles) + " missed: " + level.missed);
    if (level.same_as)
        add("same as level " + std::to_string(level.same_as));
    for (const std::string& text : level.notes)
        add(text);
    return note;
}

// JSON has no infinity or NaN, so those become null and the document still parses. Other values
// keep nine significant digits: 1/3 is written as 0.333333333.
void append_real(std::string& out, double value) {
    out += std::isfinite(value) ? number("%.9g", value) : "null";
}

void append_strings(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ", ";
        qelt_json::append_json_string(out, items[i]);
    }
    out += ']';
}

// Strings go in without escape_controls, since append_json_string does the quoting. An empty file
// or missed reason and a same_as of 0 become null, so a reader can tell "none" from a value;
// target is written as a string even when empty.
void append_level(std::string& out, const LevelReport& level) {
    out += "{\"level\": " + std::to_string(level.number) + ", \"target\": ";
    qelt_json::append_json_string(out, level.target);
    out += ", \"target_triangles\": " + std::to_string(level.target_triangles);
    out += ", \"triangles\": " + std::to_string(level.triangles);
    out += ", \"vertices\": " + std::to_string(level.vertices);
    out += ", \"error_asset\": ";
    append_real(out, level.error_asset);
    out += ", \"error_units\": ";
    append_real(out, level.error_units);
    out += ", \"simplifier_error\": ";
    append_real(out, level.simplifier_error);
    out += ", \"switch_coverage\": ";
    append_real(out, level.switch_coverage);
    out += ", \"switch_distance\": ";
    append_real(out, level.switch_distance);
    out += ", \"seconds\": ";
    append_real(out, level.seconds);
    out += ", \"output\": ";
    if (level.file.empty())
        out += "null";
    else
        qelt_json::append_json_string(out, level.file);
    out += ", \"missed\": ";
    if (level.missed.empty())
        out += "null";
    else
        qelt_json::append_json_string(out, level.missed);
    out += ", \"same_as\": " + (level.same_as ? std::to_string(level.same_as) : std::string("null"));
    out += std::string(", \"over_warn_error\": ") + (level.over_warning ? "true" : "false");
    out += ", \"notes\": ";
    append_strings(out, level.notes);
    out += '}';
}

}  // namespace

std::vector<SummaryRow> summary_rows(const InputReport& report) {
    std::vector<SummaryRow> rows;
    // The fields not set here keep their defaults: the errors stay 0, while coverage, distance and
    // seconds stay -1, which format_summary prints as "-".
    SummaryRow source;
    source.level = "0";
    source.target = "source";
    source.triangles = report.source_triangles;
    source.vertices = report.source_vertices;
    source.file = escape_controls(report.input);
    rows.push_back(source);
    for (const LevelReport& level : report.levels) {
        SummaryRow row;
        row.level = std::to_string(level.number);
        row.target = escape_controls(level.target);
        row.triangles = level.triangles;
        row.vertices = level.vertices;
        row.error = level.error_asset;
        row.error_units = level.error_units;
        row.simplifier_error = level.simplifier_error;
        row.coverage = level.switch_coverage;
        row.distance = level.switch_distance;
        row.seconds = level.seconds;
        row.file = level.file.empty() ? "-" : escape_controls(level.file);
        // Escaped once, after joining, which covers the missed reason and every note.
        // format_summary prints cells as they are, and a line break inside one would split its
        // row.
        row.note = escape_controls(level_note(level));
        rows.push_back(row);
    }
    return rows;
}

std::string format_summary(const std::vector<SummaryRow>& rows) {
    const size_t kColumns = 12;
    // Numbers are right-aligned, words left-aligned.
    const bool right[kColumns] = {true, false, true, true, true, true, true, true, true, true, false, false};
    std::vector<std::vector<std::string>> cells = {{"level", "target", "triangles", "vertices", "error", "error (units)",
                                                    "simplifier error", "coverage", "distance", "time", "file",
                                                    "note"}};
    for (const SummaryRow& row : rows) {
        cells.push_back({row.level, row.target, std::to_string(row.triangles), std::to_string(row.vertices),
                         number("%.4g", row.error), number("%.4g", row.error_units),
                         number("%.4g", row.simplifier_error), row.coverage < 0.0 ? "-" : number("%.4g", row.coverage),
                         row.distance < 0.0 ? "-" : number("%.4g", row.distance),
                         row.seconds < 0.0 ? "-" : number("%.2fs", row.seconds), row.file, row.note});
    }
    // The note column, empty in every row, is left out with its header.
    bool any_note = std::any_of(rows.begin(), rows.end(), [](const SummaryRow& row) { return !row.note.empty(); });
    // Works only because note is the last column: the loops stop one short, and file becomes the
    // last.
    size_t columns = any_note ? kColumns : kColumns - 1;
    // The header is measured along with the rows, so no cell is wider than its column and the
    // subtraction for pad cannot wrap round. If 1200 is the longest count, "triangles" still sets
    // a width of 9, and 1200 gets five spaces before it.
    size_t width[kColumns] = {};
    for (const auto& line : cells)
        for (size_t c = 0; c < columns; ++c)
            width[c] = std::max(width[c], line[c].size());
    std::string out;
    for (const auto& line : cells) {
        std::string text;
        for (size_t c = 0; c < columns; ++c) {
            std::string pad(width[c] - line[c].size(), ' ');
            if (c > 0)
                text += "  ";
            text += right[c] ? pad + line[c] : (c + 1 < columns ? line[c] + pad : line[c]);
        }
        // When another row has a note, a row without one ends in the padding after file and the
        // two-space gap; both are trimmed here.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += text + '\n';
    }
    return out;
}

std::string screen_json(const Options& options) {
    std::string out = "{\"pixel_error\": ";
    append_real(out, switch_tolerance(options));
    out += ", \"height\": ";
    append_real(out, options.screen_height);
    out += ", \"fov_degrees\": ";
    append_real(out, kSwitchFovDegrees);
    out += ", \"coverage\": \"share of the screen's height covered by the bounding box's diagonal\"}";
    return out;
}

// shard and screen are spliced in unchanged: shard must need no JSON escaping, as "2/8" does not,
// and screen must be a complete JSON value. An empty one drops its key altogether. Failed inputs
// are listed too, with their status and error.
std::string format_json(const std::vector<InputReport>& reports, const std::string& shard,
                        const std::string& screen) {
    std::string out = "{\"program\": \"qelt-lod-mesh\", ";
    if (!shard.empty())
        out += "\"shard\": \"" + shard + "\", ";
    if (!screen.empty())
        out += "\"screen\": " + screen + ", ";
    out += "\"error_scale\": \"longest side of the asset's bounding box\", \"inputs\": [";
    for (size_t i = 0; i < reports.size(); ++i) {
        const InputReport& report = reports[i];
        // The comma goes before each element but the first, so none trails after the last. Each
        // input starts on a line of its own.
        out += i ? ",\n  " : "\n  ";
        out += "{\"input\": ";
        qelt_json::append_json_string(out, report.input);
        out += ", \"status\": ";
        qelt_json::append_json_string(out, report.status);
        out += ", \"error\": ";
        if (report.error.empty())
            out += "null";
        else
            qelt_json::append_json_string(out, report.error);
        out += ", \"seconds\": ";
        append_real(out, report.seconds);
        out += ", \"asset_extent\": ";
        append_real(out, report.asset_extent);
        out += ", \"diameter\": ";
        append_real(out, report.asset_diameter);
        out += ", \"source\": {\"triangles\": " + std::to_string(report.source_triangles) +
               ", \"vertices\": " + std::to_string(report.source_vertices) + "}";
        out += ", \"outputs\": ";
        append_strings(out, report.outputs);
        out += ", \"notes\": ";
        append_strings(out, report.notes);
        out += ", \"levels\": [";
        for (size_t l = 0; l < report.levels.size(); ++l) {
            out += l ? ",\n    " : "\n    ";
            append_level(out, report.levels[l]);
        }
        // Without levels the list closes on the same line, as "levels": []; otherwise the bracket
        // goes on its own line, under the levels.
        out += report.levels.empty() ? "]}" : "\n  ]}";
    }
    out += reports.empty() ? "]}\n" : "\n]}\n";
    return out;
}

}  // namespace qelt_mesh
