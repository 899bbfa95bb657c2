#include "core/user_filesystem.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/captured_run.hpp"
#include "core/user_namespace.hpp"
#include "support/log.hpp"
#include "support/system_error.hpp"

namespace pellwick {

std::expected<void, std::string> run_in_user_filesystem(const EntryPrograms& programs,
                                                        std::string_view user_name,
                                                        std::span<const std::string> command) {
    std::string_view program;
    std::vector<std::string> args;
    if (::getuid() == 0 && core::in_initial_user_namespace(programs.proc)) {
        program = programs.enter_user;
        args.emplace_back(user_name);
    } else {
        program = programs.enter;
        struct stat info{};
        if (::stat(std::string(program).c_str(), &info) != 0) {
            return std::unexpected(std::string("kelpfs_enter not found in PATH"));
        }
    }
    args.insert(args.end(), command.begin(), command.end());

    const auto run = run_captured(program, args);
    if (!run) {
        return std::unexpected("failed to run " + std::string(program) + ": " +
                               system_error_text(run.error()));
    }
    if (succeeded(*run)) return {};
    const std::string error = with_time_out_note(*run, failure_excerpt(run->err));
    log::error("kelpfs command failed", {log::display("error", error)});
    return std::unexpected("kelpfs command failed: " + error);
}

}  // namespace pellwick
