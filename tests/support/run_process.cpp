/*
 * Builds argv with the program first and options.args after it, gives run_child the rest of the
 * options, and moves the captured streams and exit status into the result.
 */
#include "support/run_process.h"

namespace qelt_test {

ProcessResult run_process(const std::string& program, const unsigned char* input, size_t size,
                          const ProcessOptions& options) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    qelt::ChildRun run = qelt::run_child(argv, input, size, options);
    ProcessResult result;
    result.status = run.exit_status;
    result.out = std::move(run.output);
    result.err = std::move(run.errors);
    return result;
}

}  // namespace qelt_test
