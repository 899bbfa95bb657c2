#include "process/descendants.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <tuple>

#include "support/unique_fd.hpp"

namespace pellwick::process {
namespace {

// Everything here is async-signal-safe: fixed arrays, raw system calls, no
// allocation. The bounds keep a child that forks without end, or one stuck
// in the kernel, from holding the run.
constexpr std::size_t MAX_NOTED = 1024;
constexpr std::size_t MAX_PER_ROUND = 256;
constexpr int MAX_ROUNDS = 64;
constexpr long TIME_BOUND_NS = 2'000'000'000;
constexpr long REAP_PAUSE_NS = 1'000'000;

// Written with the stop signals held, read by their handler.
std::array<pid_t, MAX_NOTED> noted{};
std::size_t noted_count = 0;
// More children than could be noted: no orphan can be told from an earlier
// one, so none is killed.
bool noted_overflow = false;

long now_ns() {
    timespec now{};
    // Cannot fail for the monotonic clock.
    std::ignore = clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000L + now.tv_nsec;
}

void pause_briefly() {
    const timespec pause{.tv_sec = 0, .tv_nsec = REAP_PAUSE_NS};
    // Cut short by a signal, the caller only looks again sooner.
    std::ignore = nanosleep(&pause, nullptr);
}

// Reads this thread's children (the kernel lists them space-separated) into
// `out`, at most `out.size()`; answers how many.
template <std::size_t N>
std::size_t read_children(std::array<pid_t, N>& out) {
    // Closing is async-signal-safe, so the owner may end here in a handler.
    const fd_io::UniqueFd fd(open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    std::size_t count = 0;
    pid_t number = 0;
    bool in_number = false;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got && count < N; ++i) {
            const char c = buffer[i];
            if (c >= '0' && c <= '9') {
                number = number * 10 + (c - '0');
                in_number = true;
            } else if (in_number) {
                out[count++] = number;
                number = 0;
                in_number = false;
            }
        }
    }
    if (in_number && count < N) out[count++] = number;
    return count;
}

bool holds(std::span<const pid_t> pids, pid_t pid) {
    return std::ranges::find(pids, pid) != pids.end();
}

}  // namespace

bool become_subreaper() {
    return prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) == 0;
}

void note_children_before_start() {
    // Static: every run starts a child, and a caller may give the run a stack
    // of a few KiB.
    static std::array<pid_t, MAX_NOTED + 1> now;
    const std::size_t count = read_children(now);
    noted_overflow = count > MAX_NOTED;
    noted_count = noted_overflow ? MAX_NOTED : count;
    for (std::size_t i = 0; i < noted_count; ++i)
        noted[i] = now[i];
}

void end_descendants() {
    if (noted_overflow) return;
    const int saved_errno = errno;
    const long deadline = now_ns() + TIME_BOUND_NS;
    // The lists are static, as in note_children_before_start: this runs
    // with the stop signals held or in their handler, so never twice at once.
    // Those we may not signal, so that they are not tried again each round.
    static std::array<pid_t, MAX_PER_ROUND> refused;
    std::size_t refused_count = 0;
    for (int round = 0; round < MAX_ROUNDS && now_ns() < deadline; ++round) {
        static std::array<pid_t, MAX_PER_ROUND> children;
        const std::size_t count = read_children(children);
        static std::array<pid_t, MAX_PER_ROUND> killed;
        std::size_t killed_count = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const pid_t pid = children[i];
            if (holds(std::span(noted).first(noted_count), pid) ||
                holds(std::span(refused).first(refused_count), pid))
                continue;
            // Our own child, not yet collected: its id cannot have been
            // reused.
            if (kill(pid, SIGKILL) == 0)
                killed[killed_count++] = pid;
            else if (errno == EPERM && refused_count < refused.size())
                refused[refused_count++] = pid;
        }
        if (killed_count == 0) break;
        // Collected one by one; when one dies its own children are handed
        // to us for the next round.
        for (std::size_t i = 0; i < killed_count; ++i) {
            for (;;) {
                const pid_t result = waitpid(killed[i], nullptr, WNOHANG);
                if (result == killed[i] || (result < 0 && errno != EINTR)) break;
                if (now_ns() >= deadline) break;
                pause_briefly();
            }
        }
    }
    errno = saved_errno;
}

}  // namespace pellwick::process
