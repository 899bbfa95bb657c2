/*
 * Runs a child through run_child with the null device as its input, and reduces a failure to its
 * errno, whether the start or the wait failed.
 */
#include "core/captured_run.hpp"

#include <sys/wait.h>

#include "core/child_process.hpp"

namespace pellwick {

bool succeeded(const CapturedRun& run) {
    // WEXITSTATUS has a meaning only after WIFEXITED, so the order matters: a child ended by a
    // signal fails here.
    return WIFEXITED(run.wait_status) && WEXITSTATUS(run.wait_status) == 0;
}

std::expected<CapturedRun, int> run_captured(std::string_view program,
                                             std::span<const std::string> args,
                                             std::chrono::milliseconds limit) {
    auto outcome = run_child(program, args, ChildInput::NullDevice, limit);
    if (!outcome) {
        return std::unexpected(outcome.error().error);
    }
    return CapturedRun{outcome->wait_status, std::move(outcome->out), std::move(outcome->err)};
}

}  // namespace pellwick
