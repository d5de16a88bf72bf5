#include "mesh/summary/pictures.h"

#include <functional>

#include "files/paths.h"
#include "report/report.h"

namespace qelt_mesh {

namespace {

// Writes one picture through write and commits it in files, which keeps
// what path held until the run finishes.
std::string write_picture(const std::string& path, OutputFiles& files,
                          const std::function<std::string(const std::string&)>& write) {
    files.directory = directory_of(path);
    std::string fault = stage_filled_file(files, path, write);
    return fault.empty() ? commit_files(files) : fault;
}

}  // namespace

std::string write_pictures(const Options& options, const InputPlan& plan, const InputReport& report,
                           OutputFiles& report_file, OutputFiles& sheet_file) {
    std::vector<qelt_report::ReportModel> models;
    models.push_back({"source", report.input, report.source_triangles, report.source_vertices, 0.0, 0.0, 0});
    for (const LevelReport& level : report.levels)
        models.push_back({"level " + std::to_string(level.number) + " (" + level.target + ")", level.file,
                          level.triangles, level.vertices, level.error_asset, level.error_units,
                          plan.one_file ? level.number : 0});
    // What the models may name: what the input itself may (its folder and
    // --allow-outside), and the files this run wrote beside the levels;
    // never whatever else lies in the output folder.
    std::vector<std::string> allowed = {directory_of(report.input)};
    allowed.insert(allowed.end(), options.allow_outside.begin(), options.allow_outside.end());
    allowed.insert(allowed.end(), report.outputs.begin(), report.outputs.end());
    std::string fault;
    if (!options.report_html.empty())
        fault = write_picture(options.report_html, report_file, [&](const std::string& path) {
            return qelt_report::write_report(models, path, allowed);
        });
    if (fault.empty() && !options.sheet_png.empty())
        fault = write_picture(options.sheet_png, sheet_file, [&](const std::string& path) {
            return qelt_report::write_sheet(models, path, allowed);
        });
    return fault;
}

}  // namespace qelt_mesh
