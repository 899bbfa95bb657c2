#include "panel/panel_queries.hpp"

#include "panel/panel_replies.hpp"
#include "process/captured_run.hpp"
#include "support/system_error.hpp"

namespace pellwick::panel {
namespace {

std::string start_failure(int errnum) {
    return "failed to run cpapi helper: " + sys::error_text(errnum);
}

}  // namespace

std::expected<std::string, std::string> find_reseller(std::string_view helper_path,
                                                      std::uint32_t uid,
                                                      std::chrono::milliseconds limit) {
    const std::vector<std::string> args{"user-info-sys", std::to_string(uid)};
    auto run = process::run_captured(helper_path, args, limit);
    if (!run) return std::unexpected(start_failure(run.error()));
    if (!process::succeeded(*run)) return std::string("root");
    process::release_error_output(*run);
    return reseller_from_reply(run->out);
}

std::expected<std::vector<std::string>, std::string> list_admins(std::string_view helper_path,
                                                                 std::chrono::milliseconds limit) {
    const std::vector<std::string> args{"admins"};
    auto run = process::run_captured(helper_path, args, limit);
    if (!run) return std::unexpected(start_failure(run.error()));
    if (process::succeeded(*run)) {
        process::release_error_output(*run);
        if (auto admins = decode_admin_list(run->out)) return *std::move(admins);
    }
    return std::vector<std::string>{"root"};
}

}  // namespace pellwick::panel
