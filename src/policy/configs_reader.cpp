/*
 * Runs the settings reader with one fixed argument and turns the run into an allowed flag or an
 * error text. A failed start and an unsuccessful run are both logged and returned as errors. A
 * successful run's output goes to the reply parser, whose failure is returned to the caller
 * without a log entry here.
 */
#include "policy/configs_reader.hpp"

#include <vector>

#include "policy/configs_reader_reply.hpp"
#include "process/captured_run.hpp"
#include "support/log.hpp"
#include "support/system_error.hpp"

namespace pellwick::policy {

std::expected<bool, std::string> configs_reader_allowed(std::string_view reader_path,
                                                        std::chrono::milliseconds limit) {
    const std::vector<std::string> args{"notification_allowed"};
    auto run = process::run_captured(reader_path, args, limit);
    if (!run) {
        const std::string error = sys::error_text(run.error());
        log::error("failed to run zun_stats_configs_reader", {log::display("error", error)});
        return std::unexpected("failed to run " + std::string(reader_path) + ": " + error);
    }
    if (!process::succeeded(*run)) {
        std::string text = "Unable to get \"notifications_enabled\" parameter, reason: ";
        text += process::with_time_out_note(
            *run, process::failure_excerpt(run->out) + " \n " + process::failure_excerpt(run->err));
        log::error("configs_reader failed", {log::text("msg", text)});
        return std::unexpected(std::move(text));
    }
    process::release_error_output(*run);
    const auto allowed = read_configs_reader_reply(run->out);
    // Tests whether the reply could be read, not what it answered: a reply that reads as false is
    // logged too.
    if (allowed) {
        log::info("checked notifications_allowed via configs_reader",
                  {log::flag("allowed", *allowed)});
    }
    return allowed;
}

}  // namespace pellwick::policy
