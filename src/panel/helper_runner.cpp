#include "panel/helper_runner.hpp"

#include <sys/wait.h>

#include "core/child_process.hpp"
#include "core/exit_status.hpp"
#include "support/system_error.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pellwick {
namespace {

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The helper's standard error as one readable piece: lossy-decoded, trimmed,
// and cut to at most STDERR_EXCERPT_LIMIT bytes without splitting a character.
std::string stderr_excerpt(std::string_view err) {
    const std::string decoded = utf8::decode_lossy(err);
    std::string_view text = unicode::trim(decoded);
    if (text.size() > STDERR_EXCERPT_LIMIT) {
        std::size_t cut = STDERR_EXCERPT_LIMIT;
        while (cut > 0 && is_continuation(text[cut])) {
            --cut;
        }
        text = text.substr(0, cut);
    }
    return std::string(text);
}

}  // namespace

std::expected<std::string, std::string> run_helper(std::string_view helper_path,
                                                   std::span<const std::string> args,
                                                   std::chrono::milliseconds limit) {
    auto outcome = run_child(helper_path, args, ChildInput::Inherited, limit);
    if (!outcome) {
        const ChildFailure& failure = outcome.error();
        if (failure.stage == ChildFailure::Stage::Start) {
            return std::unexpected("failed to spawn " + std::string(helper_path) + ": " +
                                   system_error_text(failure.error));
        }
        return std::unexpected("failed to wait for helper: " + system_error_text(failure.error));
    }
    if (outcome->timed_out) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        return std::unexpected(std::string(helper_path) + " timed out after " +
                               std::to_string(seconds) + "s");
    }
    const int status = outcome->wait_status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected(std::string(helper_path) + " exited with " +
                               describe_wait_status(status) + ": " + stderr_excerpt(outcome->err));
    }
    if (const auto error = utf8::first_error(outcome->out)) {
        return std::unexpected("helper output is not valid UTF-8: " + utf8::describe(*error));
    }
    return std::move(outcome->out);
}

}  // namespace pellwick
