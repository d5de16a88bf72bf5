// Running the tool on many requests at once, as child processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "process/run_tool.h"
#include "mesh/stage_types.h"

namespace qelt_mesh {

// A request: a part's request with the target of one level.
struct RequestJob {
    const qelt::LodRequest* base = nullptr;
    uint32_t target_index_count = 0;
    float target_error = -1.0f;  // below 0: the request's own
    bool update = false;         // run qelt-character-lod-update (run_update_tool)
    // For update: option bits added to the request's, and its vertex flags
    // (null: a request as the filter's).
    uint32_t extra_options = 0;
    const std::vector<unsigned char>* vertex_flags = nullptr;
};

// Called with a request's index as each one finishes (from the thread
// that ran it).
using RequestFinished = std::function<void(size_t)>;

// Runs every request through the tool at tool_path, at most workers at a
// time; each is copied only while it runs. Once one fails no more are
// started. finished, when set, hears of each finished request. With
// timeout_ms above 0, a run still going after that long is killed with its
// process group, and fails.
std::vector<RequestRun> run_requests(const std::string& tool_path, const std::vector<RequestJob>& requests,
                                     size_t workers, const RequestFinished& finished = nullptr,
                                     unsigned timeout_ms = 0);

// Whether a failed run is an answer rather than a failure of the run.
using RunIsAnswer = std::function<bool(const RequestRun&)>;

// Runs every request as run_requests does, then again those a failed run
// kept from starting, until each has run, a round runs none, or a run
// fails in a way answer does not accept (then those not started stay so,
// ran false). Without answer every failure is one, as for a request that
// simplifies to nothing. finished hears of each request by its index.
std::vector<RequestRun> run_every_request(const std::string& tool_path, size_t workers, unsigned timeout_ms,
                                          const std::vector<RequestJob>& requests,
                                          const RequestFinished& finished = nullptr,
                                          const RunIsAnswer& answer = nullptr);

}  // namespace qelt_mesh
