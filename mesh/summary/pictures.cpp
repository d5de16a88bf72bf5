#include "mesh/summary/pictures.h"

#include <cstdio>

#include "files/paths.h"
#include "report/report.h"

namespace qelt_mesh {

std::string write_pictures(const Options& options, const InputPlan& plan, const InputReport& report) {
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
    std::string fault =
        options.report_html.empty() ? "" : qelt_report::write_report(models, options.report_html, allowed);
    if (fault.empty() && !options.sheet_png.empty()) {
        fault = qelt_report::write_sheet(models, options.sheet_png, allowed);
        if (!fault.empty() && !options.report_html.empty())
            std::remove(options.report_html.c_str());
    }
    return fault;
}

}  // namespace qelt_mesh
