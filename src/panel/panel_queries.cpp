/*
 * Each query runs the helper once, tells a failed start from an unsuccessful run, and gives only a
 * successful run's output to the reply parsers. When both runs start but do not succeed,
 * find_reseller gives "root" and reseller_is_admin then answers true for it.
 */
#include "panel/panel_queries.hpp"

#include <vector>

#include "panel/panel_replies.hpp"
#include "process/captured_run.hpp"
#include "support/system_error.hpp"

namespace pellwick::panel {
namespace {

std::string start_failure(int errnum) {
    return "failed to run cpapi helper: " + sys::error_text(errnum);
}

}  // namespace

std::expected<PanelName, std::string> find_reseller(std::string_view helper_path, std::uint32_t uid,
                                                    std::chrono::milliseconds limit) {
    const std::vector<std::string> args{"user-info-sys", std::to_string(uid)};
    auto run = process::run_captured(helper_path, args, limit);
    if (!run) return std::unexpected(start_failure(run.error()));
    if (!process::succeeded(*run)) return PanelName{.bytes = "root"};
    process::release_error_output(*run);
    return reseller_from_reply(run->out);
}

std::expected<bool, std::string> reseller_is_admin(std::string_view helper_path,
                                                   const PanelName& reseller,
                                                   std::chrono::milliseconds limit) {
    const std::vector<std::string> args{"admins"};
    auto run = process::run_captured(helper_path, args, limit);
    if (!run) return std::unexpected(start_failure(run.error()));
    if (process::succeeded(*run)) {
        process::release_error_output(*run);
        // An absent result means the reply was no list of names and falls through to the
        // comparison below; a readable list without the reseller returns false here, even for
        // "root".
        if (const auto found = admins_include(run->out, reseller)) return *found;
    }
    return reseller.bytes == "root";
}

}  // namespace pellwick::panel
