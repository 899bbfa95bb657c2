#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// The one way this program runs another program: started directly by its
// absolute path, standard output and standard error captured, every wait
// and every buffer bounded, and the child collected before the call returns
// (unless it could not be killed).
namespace pellwick::process {

// Far above any real reply; a child that writes more to either output is
// killed, so whatever it writes, a run holds at most this much per output.
inline constexpr std::size_t CAPTURED_OUTPUT_LIMIT = std::size_t{16} * 1024 * 1024;

enum class ChildInput {
    NullDevice,  // reads see end of file at once
    Inherited,   // this process's standard input
};

// How the end of the child is noticed. `Auto` waits on a process file
// descriptor where the kernel has one and polls otherwise; `PollingOnly`
// always polls, as on kernels without process file descriptors.
enum class ExitWatch { Auto, PollingOnly };

// A child that was started and has ended, or was given up on.
struct ChildOutcome {
    // As collected; reads as killed by SIGKILL when an output passed its
    // limit or the child could not be killed.
    int wait_status = 0;
    std::string out;  // at most CAPTURED_OUTPUT_LIMIT bytes
    std::string err;  // at most CAPTURED_OUTPUT_LIMIT bytes
    // The time limit ran out: the child was killed with SIGKILL.
    bool timed_out = false;
    // An output passed CAPTURED_OUTPUT_LIMIT: the child was killed with
    // SIGKILL and the output holds its first CAPTURED_OUTPUT_LIMIT bytes.
    bool output_over_limit = false;
    // The kill was refused (a set-user-ID child that became another user):
    // the child was left running, uncollected, rather than waited for.
    bool left_running = false;
};

struct ChildFailure {
    enum class Stage {
        Start,  // nothing was started, or the exec failed
        Wait,   // the child's status could not be collected
    };
    Stage stage;
    int error;  // errno
};

// Runs `program` with `args` (argv[0] is `program`, then `args` unchanged)
// and captures both outputs. The child inherits the environment, working
// directory, credentials and process group, this process's signal mask and
// ignored signals from before the call, and no descriptor but 0, 1 and 2. A
// child still running once `limit` has passed, or one that writes more than
// CAPTURED_OUTPUT_LIMIT to an output, is killed with SIGKILL and collected.
// While it runs, it is the child that the stop-signal handler kills.
[[nodiscard]] std::expected<ChildOutcome, ChildFailure> run_child(
    std::string_view program, std::span<const std::string> args, ChildInput input,
    std::chrono::milliseconds limit, ExitWatch watch = ExitWatch::Auto);

// How a failure text says that the time limit ended a run: "timed out after
// 30s", in whole seconds of the limit.
std::string timed_out_words(std::chrono::milliseconds limit);

}  // namespace pellwick::process
