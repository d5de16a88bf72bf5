// qelt_bench: times the LOD tool end to end against its floor and against
// node running the same simplifier module, and prints markdown tables.
//
//   qelt_bench [--tool PATH] [--node PATH] [--obj PATH] [--runs N]
//              [--large-runs N] [--small-runs N] [--no-largest] [--out FILE]
//              [--only TEXT] [--save-requests DIR] [--plain-malloc]
//
// --runs N is the number of rounds for the 1M-triangle case (15); the
// quicker cases get 3 N and the largest request --large-runs (5).
// --small-runs (300) is for the smallest request against cat. --only runs
// just the cases whose name contains TEXT. --save-requests writes each
// case's request to DIR/NAME.bin and exits, for profiling by hand.
//
// One round of a case runs, as fresh processes fed the same bytes through
// the same pipes: the tool, the floor (qelt_bench_floor: reading the bytes
// into the simplifier's arrays, the simplifier, writing the response), node
// with its default tiers and node with --no-liftoff; the order rotates from
// round to round. Each process is timed from its spawn until it is reaped,
// in wall time and in user + system CPU time from wait4. Ratios are taken
// per round and summarised by their median and a 95% confidence interval
// (distribution-free, from order statistics), so that the noise of this
// shared machine shows in the figures.
//
// Every child gets the same allocator settings: the benchmark removes any
// MALLOC_* and GLIBC_TUNABLES variables from its environment and sets
// GLIBC_TUNABLES to the tool's own setting (a fixed 32 MiB mmap threshold,
// which the tool and the floor also set with mallopt), unless --plain-malloc
// leaves node at glibc's defaults.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/bench_meshes.h"
#include "io/write_u32.h"
#include "mesh/requests/build_requests.h"
#include "mesh/mesh_file.h"
#include "process/child_process.h"
#include "process/clock.h"
#include "protocol/decode_request.h"
#include "protocol/lod_client.h"
#include "protocol/write_response.h"
#include "meshopt/simplifier_session.h"
#include "simplify/simplify_request.h"
#include "support/meshes.h"
#include "files/file_access.h"
#include "mesh/read/read_mesh.h"

extern "C" char** environ;

namespace {

struct Options {
    std::string tool = QELT_BENCH_TOOL;
    std::string floor = QELT_BENCH_FLOOR;
    std::string launcher = QELT_BENCH_LAUNCHER;
    std::string node = "node";
    std::string node_script = QELT_BENCH_NODE_SCRIPT;  // the differential test's reference
    std::string obj = QELT_BENCH_OBJ;
    std::string out;
    std::string save_dir;
    std::string only;
    size_t runs = 15;
    size_t large_runs = 5;
    size_t small_runs = 300;
    bool largest = true;
    bool plain_malloc = false;
};

struct Case {
    std::string name;
    qelt::LodRequest request;
    size_t runs;
};

// The median of a sample, its range, and a 95% confidence interval for the
// median from order statistics: [x(j), x(n+1-j)] for the largest j with
// P(Binomial(n, 1/2) < j) <= 2.5%. Below 6 values no such interval exists
// and the range stands in for it.
struct Summary {
    double median = 0, low = 0, high = 0, ci_low = 0, ci_high = 0;
    bool has_ci = false;
};

Summary summarize(std::vector<double> values) {
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    s.low = values.front();
    s.high = values.back();
    // below = P(X < j) for X ~ Binomial(n, 1/2), built up term by term.
    double term = std::pow(0.5, static_cast<double>(n));  // P(X = 0)
    double below = 0.0;
    size_t j = 0;
    while (j < n / 2) {
        double next_below = below + term;  // P(X < j + 1)
        if (next_below > 0.025)
            break;
        below = next_below;
        term *= static_cast<double>(n - j) / static_cast<double>(j + 1);
        ++j;
    }
    s.has_ci = j >= 1;
    s.ci_low = s.has_ci ? values[j - 1] : s.low;
    s.ci_high = s.has_ci ? values[n - j] : s.high;
    return s;
}

// Per-round ratios a[k] / b[k].
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        r.push_back(a[k] / b[k]);
    return r;
}

// Peak RSS and minor page faults of one run.
struct MemoryUse {
    long rss_kib = 0;
    long faults = 0;
};

// The timings of one program over the rounds of a case.
struct Series {
    std::vector<double> wall, cpu;
};

struct CaseResult {
    std::string name;
    const qelt::LodRequest* request = nullptr;
    size_t request_bytes = 0;
    size_t result_count = 0;
    size_t runs = 0;
    std::string load_before, load_after;
    Series tool, floor, node, node_no_liftoff;
    std::vector<double> call_wall, call_cpu;  // the simplifier call inside the floor
    std::vector<double> node_call, node_no_liftoff_call;
    std::vector<double> decode, encode;
    MemoryUse tool_memory, floor_memory;
};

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
        else if (a == "--plain-malloc")
            o.plain_malloc = true;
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

// The tool's simplify stage on a decoded request, in this process: the
// response's input for the encoder timings.
bool simplify_stage(const qelt::LodRequest& q, qelt::LodOutcome& outcome) {
    qelt::SimplifierSession session;
    qelt::open_simplifier(session, q.vertex_count, q.index_count, q.attribute_count);
    std::copy(q.positions.begin(), q.positions.end(), session.positions);
    std::copy(q.attributes.begin(), q.attributes.end(), session.attributes);
    std::copy(q.attribute_weights.begin(), q.attribute_weights.end(), session.attribute_weights);
    std::copy(q.indices.begin(), q.indices.end(), session.indices);
    qelt::SimplifiedIndices result;
    if (!qelt::simplify_request(q, session, result))
        return false;
    outcome.destination.assign(result.indices, result.indices + result.index_count);
    outcome.result_index_count = result.index_count;
    outcome.result_error = result.error;
    return true;
}

std::string load_average() {
    char text[64] = "?";
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof(text), f))
            std::strcpy(text, "?");
        std::fclose(f);
    }
    std::string first(text);
    return first.substr(0, first.find(' '));
}

// The version field of an npm package.json, or "?".
std::string package_version(const std::string& path) {
    std::string json;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
            json.append(buffer, n);
        std::fclose(f);
    }
    size_t at = json.find("\"version\"");
    size_t open = at == std::string::npos ? at : json.find('"', json.find(':', at));
    size_t close = open == std::string::npos ? open : json.find('"', open + 1);
    return close == std::string::npos ? "?" : json.substr(open + 1, close - open - 1);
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

// Peak RSS and minor page faults of one run of program, through the small
// launcher.
MemoryUse measure_memory(const Options& o, const std::string& program, const std::vector<unsigned char>& bytes) {
    std::string report = "/tmp/qelt_bench_rss." + std::to_string(getpid());
    run_ok({o.launcher, report, program}, bytes, "launcher run");
    std::FILE* f = std::fopen(report.c_str(), "r");
    int status = -1;
    MemoryUse use;
    if (!f || std::fscanf(f, "%d %ld %ld", &status, &use.rss_kib, &use.faults) != 3 || status != 0)
        die("no report from the launcher");
    std::fclose(f);
    std::remove(report.c_str());
    return use;
}

// One timed process run; checks its response against the tool's first.
void timed_run(const std::vector<std::string>& argv, const std::vector<unsigned char>& bytes,
               const std::string& what, Series& series, const std::string* expected, std::string* output,
               std::string* errors) {
    qelt::ChildRun run = run_ok(argv, bytes, what);
    series.wall.push_back(run.seconds);
    series.cpu.push_back(run.cpu_seconds);
    if (expected && run.output != *expected)
        die(what + ": response differs from the tool's first");
    if (output)
        *output = run.output;
    *errors = run.errors;
}

CaseResult run_case(const Options& o, const Case& c) {
    std::fprintf(stderr, "qelt_bench: %s (%zu rounds)\n", c.name.c_str(), c.runs);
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

    // One call in this process, for the encoder's input.
    qelt::LodRequest decoded;
    if (!qelt::decode_request(bytes.data(), bytes.size(), decoded))
        die(c.name + ": decode failed");
    qelt::LodOutcome outcome;
    if (!simplify_stage(decoded, outcome))
        die(c.name + ": simplify failed");
    r.result_count = outcome.result_index_count;

    r.load_before = load_average();
    std::string tool_response, errors;
    // The tool's first run sets the bytes every other run must match.
    timed_run({o.tool}, bytes, c.name + ": tool", r.tool, nullptr, &tool_response, &errors);
    r.tool.wall.clear();
    r.tool.cpu.clear();
    for (size_t k = 0; k < c.runs; ++k) {
        for (size_t step = 0; step < 4; ++step) {
            switch ((k + step) % 4) {
            case 0:
                timed_run({o.tool}, bytes, c.name + ": tool", r.tool, &tool_response, nullptr, &errors);
                break;
            case 1: {
                timed_run({o.floor}, bytes, c.name + ": floor", r.floor, &tool_response, nullptr, &errors);
                double wall = 0, cpu = 0;
                if (std::sscanf(errors.c_str(), "simplify_seconds %lf %lf", &wall, &cpu) != 2)
                    die(c.name + ": the floor printed no timing");
                r.call_wall.push_back(wall);
                r.call_cpu.push_back(cpu);
                break;
            }
            case 2:
            case 3: {
                bool no_liftoff = (k + step) % 4 == 3;
                std::vector<std::string> argv = {o.node, o.node_script, "--time"};
                if (no_liftoff)
                    argv.insert(argv.begin() + 1, "--no-liftoff");
                timed_run(argv, bytes, c.name + (no_liftoff ? ": node --no-liftoff" : ": node"),
                          no_liftoff ? r.node_no_liftoff : r.node, &tool_response, nullptr, &errors);
                size_t at = errors.find("simplify_seconds ");
                if (at == std::string::npos)
                    die(c.name + ": node printed no timing");
                (no_liftoff ? r.node_no_liftoff_call : r.node_call).push_back(std::atof(errors.c_str() + at + 17));
                break;
            }
            }
        }

        qelt::LodRequest fresh;
        double start = qelt::monotonic_seconds();
        bool decoded_ok = qelt::decode_request(bytes.data(), bytes.size(), fresh);
        r.decode.push_back(qelt::monotonic_seconds() - start);
        if (!decoded_ok)
            die(c.name + ": decode failed");
        r.encode.push_back(time_encode(outcome));
    }
    r.load_after = load_average();
    r.tool_memory = measure_memory(o, o.tool, bytes);
    r.floor_memory = measure_memory(o, o.floor, bytes);
    return r;
}

std::string ms(double seconds) {
    char text[32];
    std::snprintf(text, sizeof(text), seconds < 0.1 ? "%.2f" : "%.0f", 1e3 * seconds);
    return text;
}

std::string ratio(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", value);
    return text;
}

std::string mib(double bytes) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", bytes / 1048576.0);
    return text;
}

// "median (low–high)" in milliseconds.
std::string ms_spread(const std::vector<double>& values) {
    Summary s = summarize(values);
    return ms(s.median) + " (" + ms(s.low) + "–" + ms(s.high) + ")";
}

// "median [ci_low, ci_high]" of per-round ratios; the range in braces when
// there are too few rounds for a 95% interval.
std::string ratio_ci(const std::vector<double>& a, const std::vector<double>& b) {
    Summary s = summarize(ratios(a, b));
    return ratio(s.median) + (s.has_ci ? " [" : " {") + ratio(s.ci_low) + ", " + ratio(s.ci_high) +
           (s.has_ci ? "]" : "}");
}

void print_tables(std::FILE* f, const std::vector<CaseResult>& results, const std::string& releases,
                  const std::string& allocator, double small_tool, double small_cat, size_t small_runs,
                  long launcher_rss_kib) {
    std::fprintf(f, "Same bytes: %s. %s\n\n", releases.c_str(), allocator.c_str());
    std::fprintf(f, "Wall time from spawn to reap, ms: median (range) over the rounds. \"Simplify call\" is the "
                    "simplifier call alone, timed inside the floor's process and inside node.\n\n");
    std::fprintf(f, "| Case | Rounds | Load avg before → after | Tool | Floor | Simplify call | Node | "
                    "Node --no-liftoff | Node call | Node --no-liftoff call |\n");
    std::fprintf(f, "|---|--:|---|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const CaseResult& r : results)
        std::fprintf(f, "| %s | %zu | %s → %s | %s | %s | %s | %s | %s | %s | %s |\n", r.name.c_str(), r.runs,
                     r.load_before.c_str(), r.load_after.c_str(), ms_spread(r.tool.wall).c_str(),
                     ms_spread(r.floor.wall).c_str(), ms_spread(r.call_wall).c_str(), ms_spread(r.node.wall).c_str(),
                     ms_spread(r.node_no_liftoff.wall).c_str(), ms_spread(r.node_call).c_str(),
                     ms_spread(r.node_no_liftoff_call).c_str());

    std::fprintf(f, "\nCPU time (user + system from wait4; node's includes its compiler and GC threads), ms: "
                    "median (range).\n\n");
    std::fprintf(f, "| Case | Tool | Floor | Simplify call | Node | Node --no-liftoff |\n");
    std::fprintf(f, "|---|--:|--:|--:|--:|--:|\n");
    for (const CaseResult& r : results)
        std::fprintf(f, "| %s | %s | %s | %s | %s | %s |\n", r.name.c_str(), ms_spread(r.tool.cpu).c_str(),
                     ms_spread(r.floor.cpu).c_str(), ms_spread(r.call_cpu).c_str(), ms_spread(r.node.cpu).c_str(),
                     ms_spread(r.node_no_liftoff.cpu).c_str());

    std::fprintf(f, "\nRatios: median of the per-round ratios [95%% confidence interval of that median; "
                    "{range} below 6 rounds].\n\n");
    std::fprintf(f, "| Case | Tool / floor, wall | Tool / floor, CPU | Tool / node, wall | Tool / node, CPU | "
                    "Tool / node --no-liftoff, wall | Tool / node --no-liftoff, CPU |\n");
    std::fprintf(f, "|---|--:|--:|--:|--:|--:|--:|\n");
    for (const CaseResult& r : results)
        std::fprintf(f, "| %s | %s | %s | %s | %s | %s | %s |\n", r.name.c_str(),
                     ratio_ci(r.tool.wall, r.floor.wall).c_str(), ratio_ci(r.tool.cpu, r.floor.cpu).c_str(),
                     ratio_ci(r.tool.wall, r.node.wall).c_str(), ratio_ci(r.tool.cpu, r.node.cpu).c_str(),
                     ratio_ci(r.tool.wall, r.node_no_liftoff.wall).c_str(),
                     ratio_ci(r.tool.cpu, r.node_no_liftoff.cpu).c_str());

    std::fprintf(f, "\n| Case | V | I | A | T → N | Request MiB | Decode ms | Encode ms | Tool peak RSS MiB | "
                    "Floor peak RSS MiB | Tool page faults | Floor page faults | Same bytes |\n");
    std::fprintf(f, "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|\n");
    for (const CaseResult& r : results) {
        const qelt::LodRequest& q = *r.request;
        std::fprintf(f, "| %s | %u | %u | %u | %u → %zu | %s | %s | %s | %s | %s | %ld | %ld | yes |\n",
                     r.name.c_str(), q.vertex_count, q.index_count, q.attribute_count, q.target_index_count,
                     r.result_count, mib(static_cast<double>(r.request_bytes)).c_str(),
                     ms(summarize(r.decode).median).c_str(), ms(summarize(r.encode).median).c_str(),
                     mib(1024.0 * static_cast<double>(r.tool_memory.rss_kib)).c_str(),
                     mib(1024.0 * static_cast<double>(r.floor_memory.rss_kib)).c_str(), r.tool_memory.faults,
                     r.floor_memory.faults);
    }
    std::fprintf(f, "\nSame bytes: every response of the floor and of node, in every round, equals the tool's; the "
                    "benchmark stops at the first that does not.\n");
    std::fprintf(f, "\nDecode and encode run in the benchmark's process (decode_request on the request's bytes; "
                    "write_response to /dev/null).\n");
    std::fprintf(f, "\nSmallest valid request (100 bytes) through the same pipes, median of %zu alternating runs: "
                    "tool %.3f ms, `cat` %.3f ms, tool / cat %s.\n",
                 small_runs, 1e3 * small_tool, 1e3 * small_cat, ratio(small_tool / small_cat).c_str());
    std::fprintf(f, "Peak RSS and page faults (ru_maxrss, ru_minflt) of one run each, measured through a static "
                    "launcher whose own share of the RSS is at most %.1f MiB. Page faults are kernel work that "
                    "instruction counts leave out.\n",
                 static_cast<double>(launcher_rss_kib) / 1024.0);
}

// Leaves no MALLOC_* or GLIBC_TUNABLES variable in the environment the
// children inherit, then sets the tool's own malloc setting for all of them
// unless plain.
void set_allocator_environment(bool plain) {
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        if (name.compare(0, 7, "MALLOC_") == 0 || name == "GLIBC_TUNABLES")
            names.push_back(name);
    }
    for (const std::string& name : names)
        unsetenv(name.c_str());
    if (!plain)
        setenv("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=33554432", 1);
}

}  // namespace

int main(int argc, char** argv) {
    // The tool's standard output buffer, for the encode timings.
    qelt::set_stdout_buffer();
    Options o;
    if (!parse_options(argc, argv, o)) {
        std::fprintf(stderr, "usage: qelt_bench [--tool PATH] [--node PATH] [--obj PATH] [--runs N] "
                             "[--large-runs N] [--small-runs N] [--no-largest] [--out FILE] "
                             "[--only TEXT] [--save-requests DIR] [--plain-malloc]\n");
        return 2;
    }
    set_allocator_environment(o.plain_malloc);
    std::string releases = std::string("the tool and the floor run ") + QELT_BENCH_TOOL_SOURCE +
                           "; node runs npm meshoptimizer " + package_version(QELT_BENCH_NODE_PACKAGE) +
                           " (meshopt/node_modules, tests/differential/reference.js)";
    std::string allocator = o.plain_malloc
                                ? "Node's glibc malloc at its defaults (--plain-malloc); the tool and the floor set "
                                  "a 32 MiB mmap threshold with mallopt; no MALLOC_* or GLIBC_TUNABLES variables."
                                : "Every process runs with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432 (the "
                                  "tool's own mallopt setting, also set by the floor) and no MALLOC_* variables.";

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

    double tool_small = summarize(small_tool).median;
    double cat_small = summarize(small_cat).median;
    print_tables(stdout, results, releases, allocator, tool_small, cat_small, o.small_runs, launcher_rss);
    if (!o.out.empty()) {
        std::FILE* f = std::fopen(o.out.c_str(), "w");
        if (!f)
            die("cannot write " + o.out);
        print_tables(f, results, releases, allocator, tool_small, cat_small, o.small_runs, launcher_rss);
        std::fclose(f);
    }
    return 0;
}
