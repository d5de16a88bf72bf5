// Pictures of a LOD chain: a self-contained HTML viewer of the source and
// its levels, and a PNG contact sheet of them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qelt_report {

// One model on the page. models[0] is the source. path is a file the front
// end has written or read: .obj (with its .mtl and textures), .gltf or .glb.
struct ReportModel {
    std::string label;  // "source", "level 1 (0.5)", ...
    std::string path;
    size_t triangles = 0;
    size_t vertices = 0;
    double error = 0.0;        // relative, as in the summary
    double error_units = 0.0;  // in the file's units
    // 0: the file as it is. k > 0: level k of a glTF file that holds every
    // level (MSFT_lod): each node with levels shows its level k mesh.
    size_t lod = 0;
    // Where an engine switches to this model: the share of the view's
    // height the asset's bounding sphere covers, from which down it is
    // used (1 for the source).
    double switch_coverage = 1.0;
};

// What the switch points were placed for, so that the viewer can switch
// levels by distance as an engine would and tell each level's error in
// pixels: the bounding sphere's diameter (the units of error_units), the
// pixels of deviation allowed, and the screen height they are counted on.
struct ReportScreen {
    double diameter = 0.0;
    double pixel_error = 1.0;
    double screen_height = 1080.0;
};

// Writes one HTML file that shows every model with nothing to fetch: the
// viewer, three.js and every file the models refer to are inside it. Every
// file a model names is read through the file access policy, from the
// folder of the file that names it, and only where it lies (links
// followed) inside allowed: folders, or single files. Empty allowed stands
// for the folders of the models. A file left out is named in the page.
// screen lets the viewer switch levels by distance. Written atomically.
// Returns an empty string, or the fault.
std::string write_report(const std::vector<ReportModel>& models, const std::string& html_path,
                         const std::vector<std::string>& allowed = {}, const ReportScreen& screen = {});

// Writes a PNG contact sheet: a column per model, front and three-quarter
// views, labels with triangle counts. Rendered by headless Chromium from
// the same page (node and the pinned puppeteer-core of report/; Chromium at
// $QELT_CHROMIUM, default /usr/bin/chromium). Written atomically. Returns an
// empty string, or the fault.
std::string write_sheet(const std::vector<ReportModel>& models, const std::string& png_path,
                        const std::vector<std::string>& allowed = {});

}  // namespace qelt_report
