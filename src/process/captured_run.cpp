#include "process/captured_run.hpp"

#include "process/child_process.hpp"
#include "process/wait_status.hpp"
#include "support/utf8.hpp"

namespace pellwick::process {
namespace {

// How much of one output of another program a failure text (and so an
// answer and a log line) may quote.
constexpr std::size_t FAILURE_EXCERPT_LIMIT = utf8::EXCERPT_LIMIT;

}  // namespace

bool succeeded(const CapturedRun& run) {
    return exited_with_zero(run.wait_status);
}

std::expected<CapturedRun, int> run_captured(std::string_view program,
                                             std::span<const std::string> args,
                                             std::chrono::milliseconds limit) {
    auto outcome = run_child(program, args, ChildInput::NullDevice, limit);
    if (!outcome) return std::unexpected(outcome.error().error);
    return CapturedRun{
        .wait_status = outcome->wait_status,
        .out = std::move(outcome->out),
        .err = std::move(outcome->err),
        .time_out_note = outcome->timed_out ? timed_out_words(limit) : std::string()};
}

void release_error_output(CapturedRun& run) {
    // Assigning an empty string would keep the buffer.
    std::string().swap(run.err);
}

std::string failure_excerpt(std::string_view output) {
    return utf8::lossy_excerpt(output, FAILURE_EXCERPT_LIMIT);
}

std::string with_time_out_note(const CapturedRun& run, std::string details) {
    if (run.time_out_note.empty()) return details;
    return details.empty() ? run.time_out_note : run.time_out_note + "; " + details;
}

}  // namespace pellwick::process
