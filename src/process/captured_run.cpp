#include "process/captured_run.hpp"

#include <sys/wait.h>

#include "process/child_process.hpp"
#include "support/utf8.hpp"

namespace pellwick::process {

bool succeeded(const CapturedRun& run) {
    return WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0;
}

std::expected<CapturedRun, int> run_captured(std::string_view program,
                                             std::span<const std::string> args,
                                             std::chrono::milliseconds limit) {
    auto outcome = run_child(program, args, ChildInput::NullDevice, limit);
    if (!outcome) return std::unexpected(outcome.error().error);
    return CapturedRun{outcome->wait_status, std::move(outcome->out), std::move(outcome->err),
                       outcome->timed_out ? timed_out_words(limit) : std::string()};
}

void release_error_output(CapturedRun& run) {
    // Assigning an empty string would keep the buffer.
    std::string().swap(run.err);
}

std::string failure_excerpt(std::string_view output) {
    return utf8::lossy_excerpt(output, FAILURE_EXCERPT_LIMIT);
}

std::string with_time_out_note(const CapturedRun& run, std::string details) {
    if (run.timed_out.empty()) return details;
    return details.empty() ? run.timed_out : run.timed_out + "; " + details;
}

}  // namespace pellwick::process
