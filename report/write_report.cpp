/*
 * Turns a list of models into one HTML string and either writes it out as the viewer or has it
 * rendered to a PNG. Both public functions go through build_page, which collects the models' files
 * into one FileSet, describes them in a JSON manifest and then appends each file's bytes in its
 * own element. The manifest and those elements are tied together by ids, "f" plus the file's index
 * in the set, so that order must not change once a model has been collected. Errors travel as
 * strings, and an empty one means success.
 */
#include "report/report.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "files/file_access.h"
#include "files/output_files.h"
#include "files/private_folder.h"
#include "files/paths.h"

#include "report/model_files.h"
#include "report/page_text.h"
#include "report/render_sheet.h"
#include "report/viewer_script.h"

namespace qelt_report {

namespace {

// JSON has no NaN or infinity, so a value that is not finite is written as 0. Nine significant
// digits keep the text short: 1.0/3 gives 0.333333333.
std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof(text), "%.9g", std::isfinite(value) ? value : 0.0);
    return text;
}

std::string model_json(const ReportModel& model, const ModelFiles& files) {
    std::string json = "{\"label\":" + json_string(model.label) + ",\"file\":" + json_string(model.path) +
                       ",\"kind\":" + json_string(files.kind) + ",\"main\":\"f" + std::to_string(files.main) +
                       "\",\"triangles\":" + std::to_string(model.triangles) +
                       ",\"vertices\":" + std::to_string(model.vertices) + ",\"error\":" + number(model.error) +
                       ",\"error_units\":" + number(model.error_units) + ",\"lod\":" + std::to_string(model.lod) +
                       ",\"switch_coverage\":" + number(model.switch_coverage) + ",\"refs\":{";
    bool first = true;
    for (const auto& ref : files.refs) {
        json += (first ? "" : ",") + json_string(ref.first) + ":\"f" + std::to_string(ref.second) + "\"";
        first = false;
    }
    json += "},\"mtl\":[";
    for (size_t i = 0; i < files.material_libraries.size(); ++i)
        json += (i ? "," : "") + json_string(files.material_libraries[i]);
    json += "]";
    if (files.kind == "obj") {
        const PackedGeometry& g = files.geometry;
        // The page receives the mesh as one run of bytes, so these counts and flags are what tell
        // it where each array starts. For example, 4 vertices with normals only and 6 indices make
        // 48 bytes of positions, 48 of normals and 24 of indices.
        size_t indices = 0;  // every index is in a group
        for (const GeometryGroup& group : g.groups)
            indices += group.count;
        auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
        json += ",\"geometry\":{\"vertices\":" + std::to_string(g.vertex_count) +
                ",\"indices\":" + std::to_string(indices) +
                ",\"normals\":" + flag(g.has_normals) + ",\"uvs\":" + flag(g.has_uvs) +
                ",\"colors\":" + flag(g.has_colors) + ",\"groups\":[";
        // Each group is a triple of first index, index count and material, such as [36,12,"skin"].
        for (size_t i = 0; i < g.groups.size(); ++i)
            json += (i ? ",[" : "[") + std::to_string(g.groups[i].start) + "," + std::to_string(g.groups[i].count) +
                    "," + json_string(g.groups[i].material) + "]";
        json += "]}";
    }
    return json + "}";
}

// The whole page: a manifest, each file once, and the viewer's script,
// the only script the page's policy lets run.
std::string build_page(const std::vector<ReportModel>& models, const std::vector<std::string>& allowed,
                       const ReportScreen& screen, std::string& page) {
    if (models.empty())
        return "no models to show";
    std::vector<std::string> paths;
    for (const ReportModel& model : models)
        paths.push_back(model.path);
    FileSet set;
    // Must come before the first collect_model, whose reads are held to the roots set here.
    std::string fault = set_roots(paths, allowed, set);
    if (!fault.empty())
        return fault;
    std::vector<ModelFiles> files(models.size());
    for (size_t i = 0; i < models.size(); ++i) {
        // Levels in one file share it: it is read once.
        size_t same = 0;
        // Stops at the first earlier model with the same path text, or at i when there is none.
        // With paths a, b, b, the third model stops at 1 and copies files[1], already filled; its
        // own lod still comes from models[i].
        while (same < i && models[same].path != models[i].path)
            ++same;
        fault = same < i ? std::string() : collect_model(models[i].path, set, files[i]);
        if (same < i)
            files[i] = files[same];
        if (!fault.empty())
            return fault;
    }

    std::string title = "LOD report: " + qelt_mesh::file_name_of(models[0].path);
    std::string manifest = "{\"title\":" + json_string(title) + ",\"screen\":{\"diameter\":" +
                           number(screen.diameter) + ",\"pixel_error\":" + number(screen.pixel_error) +
                           ",\"height\":" + number(screen.screen_height) + "},\"models\":[";
    for (size_t i = 0; i < models.size(); ++i)
        manifest += (i ? "," : "") + model_json(models[i], files[i]);
    // Sizes are those of the uncompressed bytes, so this list has to be built before the loop
    // below empties them.
    manifest += "],\"files\":[";
    for (size_t i = 0; i < set.files.size(); ++i)
        manifest += (i ? "," : "") + std::string("{\"id\":\"f") + std::to_string(i) +
                    "\",\"size\":" + std::to_string(set.files[i].bytes.size()) + "}";
    manifest += "],\"notes\":[";
    for (size_t i = 0; i < set.notes.size(); ++i)
        manifest += (i ? "," : "") + json_string(set.notes[i]);
    manifest += "]}";

    page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src '" +
           viewer_script_hash() +
           "'; style-src 'unsafe-inline'; img-src blob: data:; connect-src blob: data:\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" +
           html_escaped(title) + "</title></head>\n<body>\n<script type=\"application/json\" id=\"manifest\">" +
           manifest + "</script>\n";
    // The type on these elements is not a script type, so the browser keeps their content as data
    // and runs none of it.
    for (size_t i = 0; i < set.files.size(); ++i) {
        page += "<script type=\"application/octet-stream\" id=\"f" + std::to_string(i) + "\">";
        // The output goes straight onto the end of page, between the two tags. On failure page is
        // left half built, and callers drop it when they see the fault.
        if (!gzip_base64(set.files[i].bytes, page))
            return "cannot compress " + set.files[i].real_path;
        set.files[i].bytes = std::string();  // the page holds it now
        page += "</script>\n";
    }
    // The policy's hash covers everything between the tags, so even a newline added around the
    // script would stop it from running.
    page += "<script>" + viewer_script() + "</script>\n</body></html>\n";
    return "";
}

}  // namespace

std::string write_report(const std::vector<ReportModel>& models, const std::string& html_path,
                         const std::vector<std::string>& allowed, const ReportScreen& screen) {
    std::string page;
    std::string fault = build_page(models, allowed, screen, page);
    // A failed build returns before html_path is touched, so an earlier report there stays.
    return fault.empty() ? qelt_mesh::write_file_atomically(html_path, page) : fault;
}

std::string write_sheet(const std::vector<ReportModel>& models, const std::string& png_path,
                        const std::vector<std::string>& allowed) {
    std::string page;
    std::string fault = build_page(models, allowed, ReportScreen(), page);
    if (!fault.empty())
        return fault;
    // The page is rendered from a private folder of its own, then the
    // picture is written like any other output.
    std::string folder;
    fault = qelt_mesh::make_private_folder("qelt-sheet.", folder);
    if (!fault.empty())
        return "cannot render " + png_path + ": " + fault;
    std::string html = folder + "/page.html", png = folder + "/sheet.png", picture;
    fault = qelt_mesh::write_file_atomically(html, page);
    // Swapping with an empty string gives the page's memory back before the browser starts, where
    // clear() could keep it allocated.
    std::string().swap(page);
    // From here on a failure only sets fault and skips the later steps; returning early would
    // leave the private folder behind.
    if (fault.empty()) {
        std::string render_fault = render_sheet(html, png);
        if (!render_fault.empty())
            fault = "cannot render " + png_path + ": " + render_fault;
    }
    if (fault.empty()) {
        fault = qelt_mesh::read_regular_file(png, size_t(1) << 30, picture);
        if (!fault.empty())
            fault = "cannot render " + png_path + ": " + fault;
    }
    // Runs on success and failure alike, and only after the picture has been read into memory,
    // since the PNG goes with the folder.
    qelt_mesh::remove_private_folder(folder);
    return fault.empty() ? qelt_mesh::write_file_atomically(png_path, picture) : fault;
}

}  // namespace qelt_report
