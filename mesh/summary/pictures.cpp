#include "mesh/summary/pictures.h"

#include <cstdio>

#include "report/report.h"

namespace qelt_mesh {

std::string write_pictures(const Options& options, const InputPlan& plan, const InputReport& report) {
    std::vector<qelt_report::ReportModel> models;
    models.push_back({"source", report.input, report.source_triangles, report.source_vertices, 0.0, 0.0, 0});
    for (const LevelReport& level : report.levels)
        models.push_back({"level " + std::to_string(level.number) + " (" + level.target + ")", level.file,
                          level.triangles, level.vertices, level.error_asset, level.error_units,
                          plan.one_file ? level.number : 0});
    std::string fault = options.report_html.empty() ? "" : qelt_report::write_report(models, options.report_html);
    if (fault.empty() && !options.sheet_png.empty()) {
        fault = qelt_report::write_sheet(models, options.sheet_png);
        if (!fault.empty() && !options.report_html.empty())
            std::remove(options.report_html.c_str());
    }
    return fault;
}

}  // namespace qelt_mesh
