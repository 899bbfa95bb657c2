#include "frontend/program.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/stop_signals.hpp"
#include "frontend/cli.hpp"
#include "frontend/logging.hpp"
#include "frontend/output.hpp"
#include "frontend/paths.hpp"
#include "frontend/request_flow.hpp"
#include "panel/feature_check.hpp"
#include "support/write_all.hpp"

namespace pellwick {
namespace {

// A vanished reader of our output ends the run quietly, even when whoever
// started us ignored or blocked the signal.
void restore_sigpipe() {
    // Cannot fail for SIGPIPE with a valid handler.
    static_cast<void>(::signal(SIGPIPE, SIG_DFL));
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool colour_on_stderr() {
    const char* no_colour = std::getenv("NO_COLOR");
    return ::isatty(STDERR_FILENO) == 1 && (no_colour == nullptr || *no_colour == '\0');
}

}  // namespace

int run_program(int argc, char** argv) {
    reserve_standard_descriptors();
    restore_sigpipe();
    core::install_stop_signal_handlers();
    check_panel_feature(paths::HELPER_PATH);
    frontend::init_logging(paths::LOG_PATH, std::getenv(frontend::LOG_FILTER_ENV));

    const std::vector<std::string_view> args(argv, argv + argc);
    auto parsed = parse_command_line(args, colour_on_stderr());
    if (const auto* exit = std::get_if<CliExit>(&parsed)) {
        write_all(STDOUT_FILENO, exit->out);
        write_all(STDERR_FILENO, exit->err);
        return exit->status;
    }

    const HostPaths host{paths::PROC,
                         paths::HELPER_PATH,
                         paths::CONFIGS_READER_PATH,
                         paths::ADMIN_CONFIG_PATH,
                         paths::RESELLER_CONFIG_DIR,
                         paths::KELPFS_ENTER_USER_PATH,
                         paths::KELPFS_ENTER_PATH};
    const std::string line = handle_request(std::get<Cli>(parsed), ::getuid(), host);
    return write_outcome_line(line);
}

}  // namespace pellwick
