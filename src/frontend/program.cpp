#include "frontend/program.hpp"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <vector>

#include "frontend/cli.hpp"
#include "frontend/log/logging.hpp"
#include "frontend/out_of_memory.hpp"
#include "frontend/output.hpp"
#include "frontend/paths.hpp"
#include "frontend/request_flow.hpp"
#include "panel/feature_check.hpp"
#include "process/descendants.hpp"
#include "process/stop_signals.hpp"
#include "support/fd_io.hpp"
#include "support/log.hpp"
#include "support/signals.hpp"

namespace pellwick::frontend {
namespace {

// How long any outside program the run starts may take before it is killed:
// the panel's helper, the settings reader and the entry programs alike. None
// has any reason to take longer.
constexpr std::chrono::milliseconds CHILD_TIME_LIMIT = std::chrono::seconds(30);

// Printed, with status 0, where the control panel does not offer the feature.
constexpr std::string_view FEATURE_NOTICE =
    "Command is skipped as ZUN feature is not supported in current environment\n"
    "Refer to https://docs.morvane.com/os/editions-comparison/ for more info\n";

// A vanished reader of our output ends the run quietly, even when whoever
// started us ignored or blocked the signal.
void restore_sigpipe() {
    const struct sigaction default_action = sys::plain_action(SIG_DFL);
    // Cannot fail for SIGPIPE with a valid action.
    std::ignore = ::sigaction(SIGPIPE, &default_action, nullptr);
    const sigset_t set = sys::signal_set({SIGPIPE});
    // Cannot fail with a valid set.
    std::ignore = ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Whoever started us may have ignored SIGCHLD (daemons often do, and it
// survives exec); the kernel would then reap our children itself and no
// child's status could be collected. The plain action also clears
// SA_NOCLDWAIT.
void restore_sigchld() {
    const struct sigaction default_action = sys::plain_action(SIG_DFL);
    // Cannot fail for SIGCHLD with a valid action.
    std::ignore = ::sigaction(SIGCHLD, &default_action, nullptr);
}

// Blocks of megabytes (another program's output, texts read from it) go
// back to the system as soon as they are freed. By default glibc raises
// this threshold to the largest block freed so far, and later blocks of that
// size then stay in the heap once freed, so that a run's peak holds what it
// no longer uses.
void return_large_blocks_when_freed() {
#ifdef M_MMAP_THRESHOLD  // glibc's allocator; others keep their own rule
    constexpr int LARGE_BLOCK = 128 * 1024;
    // Where it is refused, large blocks only stay longer in the heap.
    std::ignore = ::mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK);
#endif
}

[[nodiscard]] bool colour_on_stderr() {
    const char* no_colour = std::getenv("NO_COLOR");
    return ::isatty(STDERR_FILENO) == 1 && (no_colour == nullptr || *no_colour == '\0');
}

}  // namespace

int run_program(int argc, char** argv) {
    install_out_of_memory_handler();
    return_large_blocks_when_freed();
    const ClosedAtStart closed = reserve_standard_descriptors();
    restore_sigpipe();
    process::install_stop_signal_handlers();
    // Without it, what a killed child started escapes to init; the run goes
    // on either way.
    std::ignore = process::become_subreaper();
    restore_sigchld();
    process::ignore_file_size_signal();
    if (!panel::panel_feature_available(HELPER_PATH, CHILD_TIME_LIMIT)) {
        // The notice is a courtesy: the status is 0 whether or not it is read.
        std::ignore = fd_io::write_all(STDOUT_FILENO, FEATURE_NOTICE);
        return 0;
    }
    const log::Installed logging =
        init_logging({.log = LOG_PATH, .lock = LOG_LOCK_PATH}, std::getenv(LOG_FILTER_ENV));

    const std::vector<std::string_view> args(argv, argv + argc);
    auto parsed = parse_command_line(args, colour_on_stderr());
    if (const auto* exit = std::get_if<CliExit>(&parsed)) {
        // The status carries the outcome; these texts are for a reader, if any.
        std::ignore = fd_io::write_all(STDOUT_FILENO, exit->out);
        std::ignore = fd_io::write_all(STDERR_FILENO, exit->err);
        return exit->status;
    }

    const HostPaths host{.proc = PROC,
                         .helper = HELPER_PATH,
                         .configs_reader = CONFIGS_READER_PATH,
                         .admin_config = ADMIN_CONFIG_PATH,
                         .reseller_config_dir = RESELLER_CONFIG_DIR,
                         .enter_user = KELPFS_ENTER_USER_PATH,
                         .enter = KELPFS_ENTER_PATH};
    return write_outcome_line(
        handle_request(std::get<Cli>(parsed), ::getuid(), host, CHILD_TIME_LIMIT), closed.out);
}

}  // namespace pellwick::frontend
