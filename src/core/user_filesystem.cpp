/*
 * Chooses an entry program by who is calling, puts the command behind it, runs it under the time
 * limit and reduces the outcome to success or an error text.
 */
#include "core/user_filesystem.hpp"

#include <sys/stat.h>

#include <vector>

#include "process/captured_run.hpp"
#include "support/log.hpp"
#include "support/system_error.hpp"

namespace pellwick::core {

std::expected<void, std::string> run_in_user_filesystem(const Caller& caller,
                                                        const EntryPrograms& programs,
                                                        std::string_view user_name,
                                                        std::span<const std::string> command,
                                                        std::chrono::milliseconds limit) {
    std::string_view program;
    std::vector<std::string> args;
    if (caller.host_root) {
        program = programs.enter_user;
        // The account name goes ahead of the command: for "ann" and {"ls", "-l"} the arguments are
        // ann, ls, -l. The other branch passes ls, -l alone and ignores user_name.
        args.emplace_back(user_name);
    } else if (acts_as_own_account(caller)) {
        program = programs.enter;
        struct stat info{};
        if (::stat(std::string(program).c_str(), &info) != 0)
            return std::unexpected(std::string("kelpfs_enter not found in PATH"));
    } else {
        // A uid 0 that is not the host's root never takes the user's road
        // with root's rights.
        return std::unexpected(std::string("permission denied"));
    }
    args.insert(args.end(), command.begin(), command.end());

    const auto run = process::run_captured(program, args, limit);
    // This covers a run that gave no result; a result that counts as unsuccessful is handled
    // below, where the same text is logged and returned to the caller.
    if (!run) {
        return std::unexpected("failed to run " + std::string(program) + ": " +
                               sys::error_text(run.error()));
    }
    if (process::succeeded(*run)) return {};
    const std::string error = process::with_time_out_note(*run, process::failure_excerpt(run->err));
    log::error("kelpfs command failed", {log::display("error", error)});
    return std::unexpected("kelpfs command failed: " + error);
}

}  // namespace pellwick::core
