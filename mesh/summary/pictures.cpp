#include "mesh/summary/pictures.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "files/paths.h"
#include "report/output_file.h"
#include "report/report.h"

namespace qelt_mesh {

namespace {

// Writes one picture through write into a temporary file beside path, and
// commits it in files, which keeps what path held until the run finishes.
template <typename Write>
std::string write_picture(const std::string& path, OutputFiles& files, Write write) {
    // Named as path ends: the sheet's renderer takes the format from it.
    std::string stem, extension, temporary;
    split_extension(file_name_of(path), stem, extension);
    std::string fault = qelt_report::make_temporary(path, extension, temporary);
    if (!fault.empty())
        return fault;
    fault = write(temporary);
    struct stat info;
    if (fault.empty() && lstat(temporary.c_str(), &info) != 0)
        fault = "cannot write " + path + ": " + std::strerror(errno);
    if (!fault.empty()) {
        unlink(temporary.c_str());
        // The message names the file asked for, not the temporary one.
        for (size_t at = fault.find(temporary); at != std::string::npos; at = fault.find(temporary, at + path.size()))
            fault.replace(at, temporary.size(), path);
        return fault;
    }
    files.directory = directory_of(path);
    StagedFile file;
    file.temporary = temporary;
    file.final_path = path;
    file.device = static_cast<uint64_t>(info.st_dev);
    file.inode = static_cast<uint64_t>(info.st_ino);
    files.staged.push_back(file);
    return commit_files(files);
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
    std::string fault;
    if (!options.report_html.empty())
        fault = write_picture(options.report_html, report_file,
                              [&](const std::string& path) { return qelt_report::write_report(models, path); });
    if (fault.empty() && !options.sheet_png.empty())
        fault = write_picture(options.sheet_png, sheet_file,
                              [&](const std::string& path) { return qelt_report::write_sheet(models, path); });
    return fault;
}

}  // namespace qelt_mesh
