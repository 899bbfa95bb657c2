/*
 * Runs one child process and folds its outcome into either its output or an error text. The checks
 * go from a failed start or wait to the timeout, the exit status and the encoding, and the first
 * that fails picks the message. A helper that timed out is therefore reported as such, whatever
 * its wait status says.
 */
#include "panel/helper_runner.hpp"

#include <cstddef>

#include "process/child_process.hpp"
#include "process/wait_status.hpp"
#include "support/system_error.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pellwick::panel {
namespace {

constexpr std::size_t STDERR_EXCERPT_LIMIT = 500;

// The helper's standard error as one readable piece: lossy-decoded, trimmed,
// and cut to at most STDERR_EXCERPT_LIMIT bytes without splitting a character.
// Only what the piece shows is decoded: outside output stays bytes
// (CONTRIBUTING.md).
std::string stderr_excerpt(std::string_view err) {
    std::string excerpt;
    // Trimming comes before the cut, so leading white space does not use up the 500 bytes.
    utf8::decode_lossy_within(unicode::trim_undecoded(err), STDERR_EXCERPT_LIMIT, excerpt);
    return excerpt;
}

}  // namespace

std::expected<std::string, std::string> run_helper(std::string_view helper_path,
                                                   std::span<const std::string> args,
                                                   std::chrono::milliseconds limit) {
    auto outcome = process::run_child(helper_path, args, process::ChildInput::Inherited, limit);
    if (!outcome) {
        const process::ChildFailure& failure = outcome.error();
        if (failure.stage == process::ChildFailure::Stage::Start) {
            return std::unexpected("failed to spawn " + std::string(helper_path) + ": " +
                                   sys::error_text(failure.error));
        }
        return std::unexpected("failed to wait for helper: " + sys::error_text(failure.error));
    }
    if (outcome->timed_out)
        return std::unexpected(std::string(helper_path) + " " + process::timed_out_words(limit));
    const int status = outcome->wait_status;
    if (!process::exited_with_zero(status)) {
        return std::unexpected(std::string(helper_path) + " exited with " +
                               process::describe_wait_status(status) + ": " +
                               stderr_excerpt(outcome->err));
    }
    // Output is checked here, not repaired as the excerpt is: one invalid sequence turns even a
    // zero exit into an error.
    if (const auto error = utf8::first_error(outcome->out))
        return std::unexpected("helper output is not valid UTF-8: " + utf8::describe(*error));
    // The string is a member of outcome, not a local of its own, so without the move it would be
    // copied.
    return std::move(outcome->out);
}

}  // namespace pellwick::panel
