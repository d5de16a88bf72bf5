#include "mesh/run/level_chain.h"

#include <algorithm>

#include "mesh/run/level_targets.h"
#include "mesh/run/run_levels.h"
#include "mesh/run/run_requests.h"
#include "protocol/update_format.h"

namespace qelt_mesh {

namespace {

// One level's update request for a request whose chain goes on: the
// source's request for the first level, else the level before's vertices.
struct ChainStep {
    size_t request = 0;                  // into the input's requests
    size_t run = 0;                      // into the runs: level * requests + request
    qelt::LodRequest continued;          // the level before's, when there is one
    std::vector<unsigned char> flags;    // its vertex flags
    std::vector<uint32_t> kept;          // its vertex k is the request's kept[k]
    float spent = 0.0f;                  // the error the levels before it reached
    bool from_source = true;
};

// The level before's run repeated: its triangles reach this level's target.
RequestRun repeated(const RequestRun& before) {
    RequestRun run = before;
    run.seconds = 0.0;
    return run;
}

// The request's own triangles, as a level that keeps every one.
RequestRun whole(const MeshRequest& request) {
    RequestRun run;
    run.ran = true;
    run.run.exit_status = 0;
    run.run.response.indices = request.request.indices;
    return run;
}

}  // namespace

void continue_request(const qelt::LodRequest& base, const std::vector<unsigned char>& flags,
                      const std::vector<uint32_t>& indices, const qelt::MovedVertices& moved,
                      qelt::LodRequest& request, std::vector<unsigned char>& request_flags,
                      std::vector<uint32_t>& kept) {
    size_t attributes = base.attribute_count, stride = 3 + attributes;
    kept = moved.vertices;
    std::vector<uint32_t> number(base.vertex_count, 0);
    for (size_t k = 0; k < kept.size(); ++k)
        number[kept[k]] = static_cast<uint32_t>(k);
    request.vertex_count = static_cast<uint32_t>(kept.size());
    request.index_count = static_cast<uint32_t>(indices.size());
    request.attribute_count = base.attribute_count;
    request.options = base.options;
    request.target_error = base.target_error;
    request.target_index_count = base.target_index_count;
    request.attribute_weights = base.attribute_weights;
    request.positions.resize(3 * kept.size());
    request.attributes.resize(attributes * kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        const float* values = &moved.values[stride * k];
        std::copy(values, values + 3, &request.positions[3 * k]);
        std::copy(values + 3, values + stride, request.attributes.begin() + static_cast<long>(attributes * k));
    }
    request.indices.resize(indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        request.indices[i] = number[indices[i]];
    request_flags.clear();
    if (!flags.empty())
        for (uint32_t v : kept)
            request_flags.push_back(flags[v]);
}

void run_level_chain(const RunContext& context, const std::vector<MeshRequest>& requests,
                     const std::vector<LevelTarget>& levels, double extent, LevelRuns& out) {
    const Options& options = context.options;
    size_t count = requests.size(), level_count = levels.size();
    unsigned timeout_ms = options.timeout_seconds * 1000u;
    out.targets = level_targets(context, requests, levels, extent);
    out.runs.assign(level_count * count, RequestRun{});
    out.collapsed.assign(level_count * count, false);
    // Per request: its levels, the largest target first (levels given in
    // another order, as trial levels are, still go down one chain).
    std::vector<std::vector<size_t>> order(count);
    for (size_t r = 0; r < count; ++r) {
        for (size_t l = 0; l < level_count; ++l)
            order[r].push_back(l);
        std::stable_sort(order[r].begin(), order[r].end(), [&](size_t a, size_t b) {
            return out.targets[a * count + r] > out.targets[b * count + r];
        });
    }
    // Per request: whether its chain goes on, or the filter makes its
    // levels from the source since the chain collapsed.
    std::vector<bool> chained(count, true);
    for (size_t round = 0; round < level_count; ++round) {
        std::vector<ChainStep> steps;
        std::vector<RequestJob> jobs;
        for (size_t r = 0; r < count; ++r) {
            if (!chained[r])
                continue;
            size_t j = order[r][round] * count + r;
            const MeshRequest& request = requests[r];
            const RequestRun* before = round > 0 ? &out.runs[order[r][round - 1] * count + r] : nullptr;
            size_t have = before ? before->run.response.indices.size() : request.request.indices.size();
            if (have <= out.targets[j]) {
                out.runs[j] = before ? repeated(*before) : whole(request);
                continue;
            }
            ChainStep step;
            step.request = r;
            step.run = j;
            if (before && !before->run.moved.vertices.empty()) {
                step.from_source = false;
                step.spent = before->run.response.result_error;
                continue_request(request.request, request.vertex_flags, before->run.response.indices,
                                 before->run.moved, step.continued, step.flags, step.kept);
            }
            steps.push_back(std::move(step));
        }
        for (ChainStep& step : steps) {
            const MeshRequest& request = requests[step.request];
            RequestJob job{step.from_source ? &request.request : &step.continued, out.targets[step.run]};
            job.target_error = std::max(0.0f, request.request.target_error - step.spent);
            job.update = true;
            job.extra_options = qelt::kOptionPermissive | qelt::kOptionInSteps;
            job.vertex_flags = step.from_source ? &request.vertex_flags : &step.flags;
            jobs.push_back(job);
        }
        std::vector<RequestRun> ran =
            run_requests(context.update_tool, jobs, context.tool_workers, nullptr, timeout_ms);
        for (size_t i = 0; i < ran.size(); ++i) {
            const ChainStep& step = steps[i];
            if (is_collapse(ran[i])) {
                chained[step.request] = false;
                continue;
            }
            if (ran[i].ran && ran[i].run.failure.empty()) {
                qelt::ToolRun& run = ran[i].run;
                run.response.result_error += step.spent;
                if (!step.from_source) {
                    for (uint32_t& index : run.response.indices)
                        index = step.kept[index];
                    for (uint32_t& v : run.moved.vertices)
                        v = step.kept[v];
                }
            }
            out.runs[step.run] = std::move(ran[i]);
        }
        // The filter's levels, from the source, for requests whose chain
        // collapsed at this round or before.
        std::vector<size_t> fallback;
        std::vector<RequestJob> filter_jobs;
        for (size_t r = 0; r < count; ++r) {
            if (chained[r])
                continue;
            size_t j = order[r][round] * count + r;
            fallback.push_back(j);
            filter_jobs.push_back(RequestJob{&requests[r].request, out.targets[j]});
        }
        std::vector<RequestRun> filtered =
            run_every_request(context.tool, context.tool_workers, timeout_ms, filter_jobs, nullptr, is_collapse);
        for (size_t i = 0; i < filtered.size(); ++i) {
            out.collapsed[fallback[i]] = is_collapse(filtered[i]);
            out.runs[fallback[i]] = std::move(filtered[i]);
        }
        // The first failure in level order; runs it kept from starting
        // did not run.
        std::vector<size_t> this_round;
        for (size_t r = 0; r < count; ++r)
            this_round.push_back(order[r][round] * count + r);
        std::sort(this_round.begin(), this_round.end());
        for (size_t j : this_round) {
            const RequestRun& run = out.runs[j];
            if (run.ran && !run.run.failure.empty() && !out.collapsed[j]) {
                record_failure(levels, requests, j, run, out);
                return;
            }
        }
        for (size_t j : this_round) {
            if (!out.runs[j].ran) {
                out.failure = level_name(levels, requests, j) + ": the tool was not run";
                out.status = kExitFailure;
                return;
            }
        }
        if (context.level_done)
            context.level_done();
    }
}

}  // namespace qelt_mesh
