#include "panel/helper_runner.hpp"

#include <sys/wait.h>

#include "core/child_process.hpp"
#include "core/wait_status.hpp"
#include "support/system_error.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pellwick::panel {
namespace {

// Whether the well-formed character that `bytes` holds is white space.
bool white_space_char(std::string_view bytes) {
    return bytes.size() == 1 ? unicode::is_white_space(static_cast<unsigned char>(bytes[0]))
                             : unicode::trim(bytes).empty();
}

// The part of `err` that trimming its lossy decoding keeps, found on the
// bytes themselves. White space characters are well-formed, and each starts
// where the decoding starts a character, so both ends fall where decoding
// the part alone gives the same text.
std::string_view trim_undecoded(std::string_view err) {
    std::size_t begin = 0;
    while (begin < err.size()) {
        const std::size_t length = utf8::sequence_length(err.substr(begin));
        if (length == 0 || !white_space_char(err.substr(begin, length))) break;
        begin += length;
    }
    std::size_t end = err.size();
    while (end > begin) {
        // The well-formed character that ends at `end`, if one does.
        std::size_t length = 1;
        while (length < 4 && length < end - begin &&
               utf8::sequence_length(err.substr(end - length, length)) != length) {
            ++length;
        }
        const std::string_view last = err.substr(end - length, length);
        if (utf8::sequence_length(last) != length || !white_space_char(last)) break;
        end -= length;
    }
    return err.substr(begin, end - begin);
}

// The helper's standard error as one readable piece: lossy-decoded, trimmed,
// and cut to at most STDERR_EXCERPT_LIMIT bytes without splitting a character.
// Only what the piece shows is decoded, so megabytes of invalid bytes are
// never tripled in memory.
std::string stderr_excerpt(std::string_view err) {
    std::string excerpt;
    utf8::decode_lossy_within(trim_undecoded(err), STDERR_EXCERPT_LIMIT, excerpt);
    return excerpt;
}

}  // namespace

std::expected<std::string, std::string> run_helper(std::string_view helper_path,
                                                   std::span<const std::string> args,
                                                   std::chrono::milliseconds limit) {
    auto outcome = core::run_child(helper_path, args, core::ChildInput::Inherited, limit);
    if (!outcome) {
        const core::ChildFailure& failure = outcome.error();
        if (failure.stage == core::ChildFailure::Stage::Start) {
            return std::unexpected("failed to spawn " + std::string(helper_path) + ": " +
                                   sys::error_text(failure.error));
        }
        return std::unexpected("failed to wait for helper: " + sys::error_text(failure.error));
    }
    if (outcome->timed_out) {
        return std::unexpected(std::string(helper_path) + " " + core::timed_out_words(limit));
    }
    const int status = outcome->wait_status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected(std::string(helper_path) + " exited with " +
                               core::describe_wait_status(status) + ": " + stderr_excerpt(outcome->err));
    }
    if (const auto error = utf8::first_error(outcome->out)) {
        return std::unexpected("helper output is not valid UTF-8: " + utf8::describe(*error));
    }
    return std::move(outcome->out);
}

}  // namespace pellwick::panel
