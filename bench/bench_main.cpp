// qelt_bench: times the LOD tool end to end against its parts and against
// node running the same npm release, and prints a markdown table.
//
//   qelt_bench [--tool PATH] [--node PATH] [--obj PATH] [--runs N]
//              [--large-runs N] [--small-runs N] [--no-largest] [--out FILE]
//              [--only TEXT] [--save-requests DIR]
//
// --runs N is for the 1M-triangle case (9); the quicker cases get 3 N and
// the largest request --large-runs (5). --small-runs (300) is for the
// smallest request against cat. --only runs just the cases whose name
// contains TEXT.
// --save-requests writes each case's request to DIR/NAME.bin and exits,
// for profiling the tool by hand.
//
// Every figure is the median of its runs; the runs of one case alternate
// between the tool, the in-process library call, node and the stages, so
// ratios compare figures taken under the same load.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/bench_meshes.h"
#include "io/read_stdin.h"
#include "io/write_u32.h"
#include "mesh/build_requests.h"
#include "mesh/mesh_file.h"
#include "process/child_process.h"
#include "process/clock.h"
#include "protocol/decode_request.h"
#include "protocol/lod_client.h"
#include "protocol/write_response.h"
#include "meshopt/simplifier_session.h"
#include "simplify/simplify_request.h"
#include "support/meshes.h"

namespace {

struct Options {
    std::string self;  // this program, for the library-call child
    std::string tool = QELT_BENCH_TOOL;
    std::string launcher = QELT_BENCH_LAUNCHER;
    std::string node = "node";
    std::string node_script = QELT_BENCH_NODE_SCRIPT;  // the differential test's reference
    std::string obj = QELT_BENCH_OBJ;
    std::string out;
    std::string save_dir;
    std::string only;
    size_t runs = 9;
    size_t large_runs = 5;
    size_t small_runs = 300;
    bool largest = true;
};

struct Case {
    std::string name;
    qelt::LodRequest request;
    size_t runs;
};

struct CaseResult {
    std::string name;
    const qelt::LodRequest* request = nullptr;
    size_t request_bytes = 0;
    size_t result_count = 0;
    size_t runs = 0;
    double tool = 0, library = 0, decode = 0, encode = 0, node_call = 0, node_process = 0;
    double tool_cpu = 0, library_cpu = 0, node_cpu = 0;
    // Ratios of the medians.
    double tool_per_library = 0, tool_per_node_process = 0, tool_per_node_call = 0;
    double tool_per_library_cpu = 0, tool_per_node_cpu = 0;
    long rss_kib = 0;
    bool same_as_node = false;
    bool same_as_library = false;
};

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "qelt_bench: %s\n", message.c_str());
    std::exit(1);
}

bool parse_count(const char* text, size_t& value) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || v == 0)
        return false;
    value = static_cast<size_t>(v);
    return true;
}

bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--no-largest")
            o.largest = false;
        else if (!has_value)
            return false;
        else if (a == "--tool")
            o.tool = argv[++i];
        else if (a == "--node")
            o.node = argv[++i];
        else if (a == "--obj")
            o.obj = argv[++i];
        else if (a == "--out")
            o.out = argv[++i];
        else if (a == "--only")
            o.only = argv[++i];
        else if (a == "--save-requests")
            o.save_dir = argv[++i];
        else if (a == "--runs") {
            if (!parse_count(argv[++i], o.runs))
                return false;
        } else if (a == "--large-runs") {
            if (!parse_count(argv[++i], o.large_runs))
                return false;
        } else if (a == "--small-runs") {
            if (!parse_count(argv[++i], o.small_runs))
                return false;
        } else
            return false;
    }
    return true;
}

double process_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The tool's simplify stage on a decoded request: its arrays placed where
// the simplifier reads them, the call and the acceptance test timed alone,
// the result copied out. Sets *seconds and *cpu when given.
bool simplify_stage(const qelt::LodRequest& q, qelt::LodOutcome& outcome, double* seconds = nullptr,
                    double* cpu = nullptr) {
    qelt::SimplifierSession session;
    qelt::open_simplifier(session, q.vertex_count, q.index_count, q.attribute_count);
    std::copy(q.positions.begin(), q.positions.end(), session.positions);
    std::copy(q.attributes.begin(), q.attributes.end(), session.attributes);
    std::copy(q.attribute_weights.begin(), q.attribute_weights.end(), session.attribute_weights);
    std::copy(q.indices.begin(), q.indices.end(), session.indices);
    double start_cpu = process_cpu_seconds();
    double start = qelt::monotonic_seconds();
    qelt::SimplifiedIndices result;
    bool ok = qelt::simplify_request(q, session, result);
    if (seconds)
        *seconds = qelt::monotonic_seconds() - start;
    if (cpu)
        *cpu = process_cpu_seconds() - start_cpu;
    if (!ok)
        return false;
    outcome.destination.assign(result.indices, result.indices + result.index_count);
    outcome.result_index_count = result.index_count;
    outcome.result_error = result.error;
    return true;
}

// --library-child: reads a request on stdin, decodes it, times the tool's
// simplify stage alone (the library call and its acceptance test) and
// writes the response to stdout and "library_seconds WALL CPU" to stderr.
// Run as a fresh process like the tool, so that both start from the same
// state of memory.
int library_child() {
    qelt::set_stdout_buffer();
    std::vector<unsigned char> bytes;
    qelt::LodRequest q;
    if (!qelt::read_stdin(bytes) || !qelt::decode_request(bytes.data(), bytes.size(), q))
        return 1;
    qelt::LodOutcome outcome;
    double seconds = 0.0, cpu = 0.0;
    bool simplified = simplify_stage(q, outcome, &seconds, &cpu);
    if (!simplified || !qelt::write_response(outcome))
        return 1;
    std::fprintf(stderr, "library_seconds %.9f %.9f\n", seconds, cpu);
    return 0;
}

// The pirate through the front end's OBJ reader, with its default weights.
qelt::LodRequest obj_request(const std::string& path, double target_fraction, float target_error) {
    qelt_mesh::MeshFile file;
    qelt_mesh::FileAccessPolicy policy;
    std::string fault = qelt_mesh::set_input_folder(path, policy);
    if (fault.empty())
        fault = qelt_mesh::read_mesh_file(path, qelt_mesh::MeshFormat::kObj, policy, file);
    std::vector<qelt_mesh::MeshRequest> requests;
    if (fault.empty())
        fault = qelt_mesh::build_requests(file.model, qelt_mesh::RequestSettings(), requests);
    if (fault.empty() && requests.size() != 1)
        fault = "expected one request";
    if (!fault.empty())
        die(path + ": " + fault);
    qelt::LodRequest request = requests[0].request;
    request.target_index_count = qelt_bench::target_count(request.indices.size(), target_fraction);
    request.target_error = target_error;
    return request;
}

// Runs argv on the request bytes; the run must end with status 0.
qelt::ChildRun run_ok(const std::vector<std::string>& argv, const std::vector<unsigned char>& bytes,
                      const std::string& what) {
    qelt::ChildRun run = qelt::run_child(argv, bytes.data(), bytes.size());
    if (run.exit_status != 0)
        die(what + " failed (status " + std::to_string(run.exit_status) + "): " + run.errors);
    return run;
}

// write_response with standard output sent to /dev/null; seconds.
double time_encode(const qelt::LodOutcome& outcome) {
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (saved < 0 || null < 0)
        die("cannot redirect standard output");
    dup2(null, 1);
    close(null);
    double start = qelt::monotonic_seconds();
    bool ok = qelt::write_response(outcome);
    double seconds = qelt::monotonic_seconds() - start;
    dup2(saved, 1);
    close(saved);
    if (!ok)
        die("write_response failed");
    return seconds;
}

// Peak RSS of one tool run, through the small launcher.
long measure_rss(const Options& o, const std::vector<unsigned char>& bytes) {
    std::string report = "/tmp/qelt_bench_rss." + std::to_string(getpid());
    run_ok({o.launcher, report, o.tool}, bytes, "launcher run");
    std::FILE* f = std::fopen(report.c_str(), "r");
    int status = -1;
    long rss = 0;
    if (!f || std::fscanf(f, "%d %ld", &status, &rss) != 2 || status != 0)
        die("no report from the launcher");
    std::fclose(f);
    std::remove(report.c_str());
    return rss;
}

CaseResult run_case(const Options& o, const Case& c) {
    std::fprintf(stderr, "qelt_bench: %s (%zu runs)\n", c.name.c_str(), c.runs);
    CaseResult r;
    r.name = c.name;
    r.runs = c.runs;
    r.request = &c.request;
    const char* fault = qelt::request_fault(c.request);
    if (fault)
        die(c.name + ": " + fault);
    std::vector<unsigned char> bytes;
    qelt::encode_request(c.request, bytes);
    r.request_bytes = bytes.size();

    // The arrays the tool would hold, decoded once for the library calls.
    qelt::LodRequest decoded;
    if (!qelt::decode_request(bytes.data(), bytes.size(), decoded))
        die(c.name + ": decode failed");
    // One call in this process, for the encoder's input.
    qelt::LodOutcome outcome;
    if (!simplify_stage(decoded, outcome))
        die(c.name + ": simplify failed");

    std::vector<double> tool, library, decode, encode, node_call, node_process;
    std::vector<double> tool_cpu, library_cpu, node_cpu;
    std::string tool_response, node_response, library_response;
    for (size_t k = 0; k < c.runs; ++k) {
        qelt::ChildRun run = run_ok({o.tool}, bytes, c.name + ": tool");
        tool.push_back(run.seconds);
        tool_cpu.push_back(run.cpu_seconds);
        if (k == 0)
            tool_response = run.output;
        else if (run.output != tool_response)
            die(c.name + ": tool responses differ between runs");

        run = run_ok({o.self, "--library-child"}, bytes, c.name + ": library child");
        double library_seconds = 0, library_cpu_seconds = 0;
        if (std::sscanf(run.errors.c_str(), "library_seconds %lf %lf", &library_seconds, &library_cpu_seconds) != 2)
            die(c.name + ": library child printed no timing");
        library.push_back(library_seconds);
        library_cpu.push_back(library_cpu_seconds);
        if (k == 0)
            library_response = run.output;

        run = run_ok({o.node, o.node_script, "--time"}, bytes, c.name + ": node");
        node_process.push_back(run.seconds);
        node_cpu.push_back(run.cpu_seconds);
        size_t at = run.errors.find("simplify_seconds ");
        if (at == std::string::npos)
            die(c.name + ": node printed no timing");
        node_call.push_back(std::atof(run.errors.c_str() + at + 17));
        if (k == 0)
            node_response = run.output;

        qelt::LodRequest fresh;
        double start = qelt::monotonic_seconds();
        bool decoded_ok = qelt::decode_request(bytes.data(), bytes.size(), fresh);
        decode.push_back(qelt::monotonic_seconds() - start);
        if (!decoded_ok)
            die(c.name + ": decode failed");

        encode.push_back(time_encode(outcome));
    }
    r.tool = median(tool);
    r.library = median(library);
    r.decode = median(decode);
    r.encode = median(encode);
    r.node_call = median(node_call);
    r.node_process = median(node_process);
    r.tool_cpu = median(tool_cpu);
    r.library_cpu = median(library_cpu);
    r.node_cpu = median(node_cpu);
    r.tool_per_library = r.tool / r.library;
    r.tool_per_node_process = r.tool / r.node_process;
    r.tool_per_node_call = r.tool / r.node_call;
    r.tool_per_library_cpu = r.tool_cpu / r.library_cpu;
    r.tool_per_node_cpu = r.tool_cpu / r.node_cpu;
    r.result_count = outcome.result_index_count;
    r.same_as_node = tool_response == node_response;
    r.same_as_library = tool_response == library_response;
    r.rss_kib = measure_rss(o, bytes);
    return r;
}

std::string ms(double seconds) {
    char text[32];
    std::snprintf(text, sizeof(text), seconds < 0.1 ? "%.2f" : "%.0f", 1e3 * seconds);
    return text;
}

std::string ratio(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

std::string mib(double bytes) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", bytes / 1048576.0);
    return text;
}

void print_table(std::FILE* f, const std::vector<CaseResult>& results, double small_tool, double small_cat,
                 double small_ratio, size_t small_runs, long launcher_rss_kib) {
    std::fprintf(f, "| Case | Runs | V | I | A | T → N | Request MiB | Tool end to end ms | Library call ms (floor) "
                    "| Tool / floor | Decode ms | Encode ms | Node simplify call ms | Node process ms "
                    "| Tool / node process | Tool / node call | Tool peak RSS MiB | Same bytes as node |\n");
    std::fprintf(f, "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|\n");
    for (const CaseResult& r : results) {
        const qelt::LodRequest& q = *r.request;
        std::fprintf(f, "| %s | %zu | %u | %u | %u | %u → %zu | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                     r.name.c_str(), r.runs, q.vertex_count, q.index_count, q.attribute_count, q.target_index_count,
                     r.result_count, mib(static_cast<double>(r.request_bytes)).c_str(), ms(r.tool).c_str(),
                     ms(r.library).c_str(), ratio(r.tool_per_library).c_str(), ms(r.decode).c_str(),
                     ms(r.encode).c_str(), ms(r.node_call).c_str(), ms(r.node_process).c_str(),
                     ratio(r.tool_per_node_process).c_str(), ratio(r.tool_per_node_call).c_str(),
                     mib(1024.0 * static_cast<double>(r.rss_kib)).c_str(),
                     r.same_as_node && r.same_as_library ? "yes" : "NO");
    }
    std::fprintf(f, "\nTimes are medians of the runs and ratios are ratios of those medians. The runs of a case "
                    "alternate between the tool, the library call and node, so all three see the same conditions.\n");
    std::fprintf(f, "\nCPU time (user + system, the same runs; node's includes its compiler and GC threads):\n\n");
    std::fprintf(f, "| Case | Tool CPU ms | Library call CPU ms | Tool / floor | Node process CPU ms | Tool / node |\n");
    std::fprintf(f, "|---|--:|--:|--:|--:|--:|\n");
    for (const CaseResult& r : results)
        std::fprintf(f, "| %s | %s | %s | %s | %s | %s |\n", r.name.c_str(), ms(r.tool_cpu).c_str(),
                     ms(r.library_cpu).c_str(), ratio(r.tool_per_library_cpu).c_str(), ms(r.node_cpu).c_str(),
                     ratio(r.tool_per_node_cpu).c_str());
    std::fprintf(f, "\nSmallest valid request (100 bytes) through the same pipes, median of %zu alternating runs: "
                    "tool %.3f ms, `cat` %.3f ms, tool / cat %s.\n",
                 small_runs, 1e3 * small_tool, 1e3 * small_cat, ratio(small_ratio).c_str());
    std::fprintf(f, "Peak RSS is the tool's ru_maxrss, measured through a static launcher whose own share is "
                    "at most %.1f MiB.\n",
                 static_cast<double>(launcher_rss_kib) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--library-child") == 0)
        return library_child();
    // The tool's standard output buffer, for the encode timings.
    qelt::set_stdout_buffer();
    Options o;
    char self[4096];
    ssize_t self_length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (self_length <= 0)
        die("cannot find this program's path");
    o.self.assign(self, static_cast<size_t>(self_length));
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr, "usage: qelt_bench [--tool PATH] [--node PATH] [--obj PATH] [--runs N] "
                             "[--large-runs N] [--small-runs N] [--no-largest] [--out FILE] "
                             "[--only TEXT] [--save-requests DIR]\n");
        return 2;
    }

    // The quick cases get three times the runs: they cost little, and the
    // machine's noise is larger against their length.
    size_t quick_runs = 3 * o.runs;
    std::vector<Case> cases;
    cases.push_back({"torus 10k tris", qelt_bench::torus_request(100, 50, 5, true, 0.1, 0.01f), quick_runs});
    cases.push_back({"torus 100k tris", qelt_bench::torus_request(250, 200, 5, true, 0.1, 0.01f), quick_runs});
    cases.push_back({"torus 1M tris", qelt_bench::torus_request(1000, 500, 5, true, 0.1, 0.01f), o.runs});
    cases.push_back({"pirate.obj", obj_request(o.obj, 0.1, 0.01f), quick_runs});
    if (o.largest)
        cases.push_back({"largest valid request", qelt_bench::torus_request(1000, 1000, 32, false, 0.1, 1.0f),
                         o.large_runs});

    if (!o.save_dir.empty()) {
        cases.push_back({"smallest", qelt_test::triangle_request(), 1});
        for (const Case& c : cases) {
            std::string path = o.save_dir + "/" + c.name + ".bin";
            for (size_t k = o.save_dir.size() + 1; k < path.size(); ++k)
                path[k] = path[k] == ' ' ? '_' : path[k];
            std::vector<unsigned char> bytes;
            qelt::encode_request(c.request, bytes);
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
                die("cannot write " + path);
            std::fprintf(stderr, "qelt_bench: wrote %s\n", path.c_str());
        }
        return 0;
    }

    std::vector<CaseResult> results;
    for (const Case& c : cases)
        if (c.name.find(o.only) != std::string::npos)
            results.push_back(run_case(o, c));

    // Smallest request against cat, alternating so both see the same load.
    std::fprintf(stderr, "qelt_bench: smallest request vs cat (%zu runs each)\n", o.small_runs);
    std::vector<unsigned char> small;
    qelt::encode_request(qelt_test::triangle_request(), small);
    std::vector<double> small_tool, small_cat;
    for (size_t k = 0; k < o.small_runs; ++k) {
        small_tool.push_back(run_ok({o.tool}, small, "tool on the smallest request").seconds);
        qelt::ChildRun run = run_ok({"cat"}, small, "cat");
        if (run.output != std::string(small.begin(), small.end()))
            die("cat changed its input");
        small_cat.push_back(run.seconds);
    }

    // What the launcher itself contributes to a peak RSS figure.
    std::string report = "/tmp/qelt_bench_rss." + std::to_string(getpid());
    long launcher_rss = 0;
    if (qelt::run_child({o.launcher, report, "/bin/true"}, nullptr, 0).exit_status == 0) {
        if (std::FILE* f = std::fopen(report.c_str(), "r")) {
            int status;
            if (std::fscanf(f, "%d %ld", &status, &launcher_rss) != 2)
                launcher_rss = 0;
            std::fclose(f);
        }
        std::remove(report.c_str());
    }

    double small_ratio = median(small_tool) / median(small_cat);
    print_table(stdout, results, median(small_tool), median(small_cat), small_ratio, o.small_runs, launcher_rss);
    if (!o.out.empty()) {
        std::FILE* f = std::fopen(o.out.c_str(), "w");
        if (!f)
            die("cannot write " + o.out);
        print_table(f, results, median(small_tool), median(small_cat), small_ratio, o.small_runs, launcher_rss);
        std::fclose(f);
    }
    bool all_same = std::all_of(results.begin(), results.end(),
                                [](const CaseResult& r) { return r.same_as_node && r.same_as_library; });
    return all_same ? 0 : 1;
}
