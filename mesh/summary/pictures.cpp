#include "mesh/summary/pictures.h"

#include <functional>

#include "files/output_files.h"
#include "files/paths.h"
#include "files/private_folder.h"
#include "mesh/levels/switch_points.h"
#include "mesh/mesh_formats.h"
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
    // A format the pictures do not show is shown by the .glb of its
    // levels (its first level is the source), or by a copy of its source
    // made for them in a private folder.
    std::string source = report.input, folder;
    std::vector<std::string> allowed = {directory_of(report.input)};
    if (is_scene_format(plan.format) && plan.one_file) {
        source = plan.outputs[0];
    } else if (is_scene_format(plan.format)) {
        std::string fault = make_private_folder("qelt-source.", folder);
        source = folder + "/" + format_stem(file_name_of(report.input)) + ".glb";
        if (fault.empty())
            fault = write_file_atomically(source, report.source_glb);
        if (!fault.empty()) {
            remove_private_folder(folder);
            return "cannot show " + report.input + ": " + fault;
        }
        allowed.push_back(source);
    }
    std::vector<qelt_report::ReportModel> models;
    models.push_back({"source", source, report.source_triangles, report.source_vertices, 0.0, 0.0, 0, 1.0});
    for (const LevelReport& level : report.levels)
        models.push_back({"level " + std::to_string(level.number) + " (" + level.target + ")", level.file,
                          level.triangles, level.vertices, level.error_asset, level.error_units,
                          plan.one_file ? level.number : 0, level.switch_coverage});
    // The viewer switches between them by distance as the file's switch
    // points say.
    const qelt_report::ReportScreen screen{report.asset_diameter, switch_tolerance(options), options.screen_height};
    // What the models may name: what the input itself may (its folder and
    // --allow-outside), and the files this run wrote beside the levels;
    // never whatever else lies in the output folder.
    allowed.insert(allowed.end(), options.allow_outside.begin(), options.allow_outside.end());
    allowed.insert(allowed.end(), report.outputs.begin(), report.outputs.end());
    std::string fault;
    if (!options.report_html.empty())
        fault = write_picture(options.report_html, report_file, [&](const std::string& path) {
            return qelt_report::write_report(models, path, allowed, screen);
        });
    if (fault.empty() && !options.sheet_png.empty())
        fault = write_picture(options.sheet_png, sheet_file, [&](const std::string& path) {
            return qelt_report::write_sheet(models, path, allowed);
        });
    remove_private_folder(folder);
    return fault;
}

}  // namespace qelt_mesh
