#include "process/stop_signals.hpp"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <tuple>

#include "process/collect_child.hpp"
#include "process/descendants.hpp"
#include "process/wait_status.hpp"
#include "support/signals.hpp"

namespace pellwick::process {
namespace {

constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Read by the handler, so lock-free atomics only.
std::atomic<pid_t> running_pid{0};
std::atomic<int> running_pidfd{-1};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// SIGXFSZ is ignored for this process only; children get the caller's action.
std::atomic<bool> file_size_signal_ignored_for_us{false};

sigset_t stop_signal_set() {
    return sys::signal_set(STOP_SIGNALS);
}

// SIGKILL through a child's pidfd, which cannot reach a reused process id.
// Whether it was sent; nothing without a pidfd, or where the kernel has no
// call to signal through one.
[[nodiscard]] std::optional<bool> kill_through_pidfd([[maybe_unused]] int pidfd) {
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0) {
        if (::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, static_cast<void*>(nullptr), 0U) == 0)
            return true;
        if (errno != ENOSYS) return false;
    }
#endif
    return std::nullopt;
}

}  // namespace

std::optional<int> kill_child_and_descendants(const ChildIds& child) {
    // Read while the id is still the child's: only what started after it
    // can be its descendants.
    const ProcessStart started = start_of_child(child.pid);
    // By the process id only where there is no pidfd to go through.
    const std::optional<bool> through_pidfd = kill_through_pidfd(child.pidfd);
    const bool killed =
        through_pidfd.has_value() ? *through_pidfd : ::kill(child.pid, SIGKILL) == 0;
    if (!killed) return std::nullopt;
    int status = 0;
    // Should the status be lost to another collector, it is still the
    // SIGKILL just sent that ended the child.
    if (collect_child(child.pid, &status, 0) != child.pid) status = KILLED_STATUS;
    forget_running_child();
    end_descendants(started);
    return status;
}

void end_running_child() {
    const pid_t pid = running_pid.load();
    if (pid <= 0) return;
    // A child we could not kill (one that became another user's, say) is
    // left as it is, and so is what it started; the run ends either way, so
    // which it was changes nothing.
    std::ignore = kill_child_and_descendants({.pid = pid, .pidfd = running_pidfd.load()});
}

namespace {

// Async-signal-safe throughout; never returns.
extern "C" void end_run_by_signal(int signal) {
    end_running_child();
    const struct sigaction default_action = sys::plain_action(SIG_DFL);
    // None of these can fail for a valid stop signal; should one, the _exit
    // below still ends the run with the status the signal would give.
    std::ignore = ::sigaction(signal, &default_action, nullptr);
    const sigset_t just_this = sys::signal_set({signal});
    std::ignore = ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    std::ignore = ::raise(signal);
    // Not reached: the default action of every stop signal ends the process.
    ::_exit(128 + signal);
}

}  // namespace

void install_stop_signal_handlers() {
    struct sigaction action = sys::plain_action(end_run_by_signal);
    // A second stop signal waits until the first has ended the run.
    action.sa_mask = stop_signal_set();
    for (const int signal : STOP_SIGNALS) {
        struct sigaction current{};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        // Cannot fail: the signal and the action were just read back.
        std::ignore = ::sigaction(signal, &action, nullptr);
    }
}

void ignore_file_size_signal() {
    const struct sigaction ignore = sys::plain_action(SIG_IGN);
    struct sigaction before{};
    if (::sigaction(SIGXFSZ, &ignore, &before) == 0)
        file_size_signal_ignored_for_us.store(before.sa_handler != SIG_IGN);
}

sigset_t signals_reset_in_children() {
    sigset_t caught = sys::signal_set({});
    // Cannot fail for a valid signal.
    if (file_size_signal_ignored_for_us.load()) std::ignore = sigaddset(&caught, SIGXFSZ);
    for (const int signal : STOP_SIGNALS) {
        struct sigaction current{};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == end_run_by_signal)
            std::ignore = sigaddset(&caught, signal);  // cannot fail, as above
    }
    return caught;
}

StopSignalsHeld::StopSignalsHeld() {
    const sigset_t stop = stop_signal_set();
    // Cannot fail with a valid `how`; the mask stays as it was if it did.
    if (::pthread_sigmask(SIG_BLOCK, &stop, &previous_) != 0)
        std::ignore = ::pthread_sigmask(SIG_BLOCK, nullptr, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() {
    const int saved_errno = errno;
    std::ignore = ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved_errno;
}

void record_running_child(const ChildIds& child) {
    running_pidfd.store(child.pidfd);
    running_pid.store(child.pid);
}

void forget_running_child() {
    running_pid.store(0);
    running_pidfd.store(-1);
}

}  // namespace pellwick::process
