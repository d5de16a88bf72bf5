#include "mesh/summary/pictures.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "files/paths.h"
#include "report/report.h"

namespace qelt_mesh {

namespace {

// An empty new file beside path, named after it and ending as it does.
std::string make_temporary(const std::string& path, std::string& temporary) {
    std::string stem, extension;
    std::string name = file_name_of(path);
    split_extension(name, stem, extension);
    temporary = join_path(directory_of(path), "." + name.substr(0, 200) + ".XXXXXX" + extension);
    int fd = mkstemps(&temporary[0], static_cast<int>(extension.size()));
    if (fd < 0) {
        temporary.clear();
        return "cannot write " + path + ": " + std::strerror(errno);
    }
    close(fd);
    return "";
}

// Writes one picture through write into a temporary file beside path, and
// commits it in files, which keeps what path held until the run finishes.
template <typename Write>
std::string write_picture(const std::string& path, OutputFiles& files, Write write) {
    std::string temporary;
    std::string fault = make_temporary(path, temporary);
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
