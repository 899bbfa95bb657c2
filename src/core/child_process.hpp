#pragma once

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// The one way this program runs another program: started directly by its
// absolute path, standard output and standard error captured, every wait
// bounded and the child always collected before the call returns.
namespace pellwick {

// The longest time between two checks of whether the child has ended or
// has run out of time.
inline constexpr std::chrono::milliseconds POLL_INTERVAL{50};

// Once the child has been collected, how long a background process that
// inherited its output pipes may keep the call waiting.
inline constexpr std::chrono::milliseconds OUTPUT_GRACE{100};

enum class ChildInput {
    NullDevice,  // reads see end of file at once
    Inherited,   // this process's standard input
};

// How the end of the child is noticed. `Auto` waits on a process file
// descriptor where the kernel has one and polls otherwise; `PollingOnly`
// always polls, as on kernels without process file descriptors.
enum class ExitWatch { Auto, PollingOnly };

// A child that was started and collected.
struct ChildOutcome {
    int wait_status = 0;
    std::string out;
    std::string err;
    // The time limit ran out: the child was killed with SIGKILL.
    bool timed_out = false;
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
// directory and credentials, and no descriptor but 0, 1 and 2. A child still
// running once `limit` has passed is killed with SIGKILL and collected.
std::expected<ChildOutcome, ChildFailure> run_child(std::string_view program,
                                                    std::span<const std::string> args,
                                                    ChildInput input,
                                                    std::chrono::milliseconds limit,
                                                    ExitWatch watch = ExitWatch::Auto);

}  // namespace pellwick
