#include "process/descendants.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>

#include "process/collect_child.hpp"
#include "support/unique_fd.hpp"

namespace pellwick::process {
namespace {

// Everything here is async-signal-safe: fixed arrays, raw system calls, no
// allocation. The bounds keep a tree that forks without end, or a process
// stuck in the kernel, from holding the run.
constexpr std::size_t MAX_STOPPED = 8192;
constexpr long TIME_BOUND_NS = 2'000'000'000;
constexpr long REAP_PAUSE_NS = 1'000'000;
constexpr long QUIET_NS = 100'000'000;
// The field of /proc/PID/stat that holds the start tick, counted from the
// field after the command name's closing parenthesis (the state) as 1.
constexpr int START_FIELD_AFTER_NAME = 20;

// Static rather than on the stack, which may be small; used only with the
// stop signals held or from their handler, which holds them too.
std::array<pid_t, MAX_STOPPED> stopped{};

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

// A path under /proc, built without allocating; at most
// "/proc/<pid>/task/<pid>/children".
class ProcPath {
  public:
    ProcPath& text(std::string_view part) {
        size_ += part.copy(chars_.data() + size_, chars_.size() - 1 - size_);
        return *this;
    }
    ProcPath& number(pid_t pid) {
        std::array<char, 12> digits{};
        std::size_t count = 0;
        for (auto n = static_cast<unsigned>(pid); count == 0 || n != 0; n /= 10)
            digits[count++] = static_cast<char>('0' + n % 10);
        while (count > 0 && size_ < chars_.size() - 1)
            chars_[size_++] = digits[--count];
        return *this;
    }
    const char* c_str() {
        chars_[size_] = '\0';
        return chars_.data();
    }

  private:
    std::array<char, 64> chars_{};
    std::size_t size_ = 0;
};

// Reads up to `buffer.size()` bytes of a small file; answers how many.
std::size_t read_small_file(const char* path, std::span<char> buffer) {
    // Closing is async-signal-safe, so the owner may end here in a handler.
    const fd_io::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Calls `each(pid)` for every process id in a children list (the kernel
// writes them space-separated), read a piece at a time, so that a list of
// any length takes no more memory; `each` answers false to stop.
template <typename Each>
void for_each_child(const char* path, Each&& each) {
    const fd_io::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) return;
    pid_t number = 0;
    bool in_number = false;
    std::array<char, 256> buffer{};
    for (;;) {
        const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (const char c : std::span(buffer).first(static_cast<std::size_t>(got))) {
            if (c >= '0' && c <= '9') {
                number = number * 10 + (c - '0');
                in_number = true;
            } else if (in_number) {
                if (!each(number)) return;
                number = 0;
                in_number = false;
            }
        }
    }
    if (in_number) std::ignore = each(number);
}

// One more than the highest process id, read once, on the first kill; 0
// when it cannot be read (then no process that started within the killed
// child's tick is taken for its descendant).
pid_t pid_max() {
    static pid_t value = -1;
    if (value >= 0) return value;
    std::array<char, 32> text{};
    const std::size_t got = read_small_file("/proc/sys/kernel/pid_max", text);
    value = 0;
    for (const char c : std::span(text).first(got)) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The fields of /proc/PID/stat after the command name, read into `buffer`
// (the start tick, the 22nd field, is well within 512 bytes for any
// process); empty where it cannot be read. The name may hold spaces and
// parentheses: the fields go on after its last closing one.
std::string_view stat_fields(pid_t pid, std::span<char, 512> buffer) {
    ProcPath path;
    path.text("/proc/").number(pid).text("/stat");
    const std::string_view text(buffer.data(), read_small_file(path.c_str(), buffer));
    const std::size_t name_end = text.rfind(')');
    return name_end == std::string_view::npos ? std::string_view{} : text.substr(name_end + 1);
}

// Whether a process, by the state field of /proc/PID/stat, can fork no more:
// stopped (by a signal or a tracer), or dead; not where the state cannot be
// read. A process that was sent SIGSTOP may still be inside fork() until it
// next returns to user space, and the child that fork() then gives it is
// not stopped.
bool cannot_fork(pid_t pid) {
    std::array<char, 512> stat{};
    // " S ...": the state is the first field.
    const std::string_view fields = stat_fields(pid, stat);
    if (fields.size() < 2) return false;
    const char state = fields[1];
    return state == 'T' || state == 't' || state == 'Z' || state == 'X';
}

struct StopPass {
    std::size_t count = 0;
    // Whether every process held had already stopped before this pass
    // signalled it, so that the children lists read were final and no
    // process of the trees was missed.
    bool whole = true;
    // Whether `stopped` could hold no more: another pass would hold no more
    // either, so those held are killed, and the rest found in a later round.
    bool full = false;
};

// One pass over the trees: sends SIGSTOP to every child of ours that started
// after `killed`, then, breadth first, to the children of each one, and
// holds them in `stopped`. Only the children of each process's first thread
// are seen; the others' come to us when their parents die, for a later
// round.
StopPass stop_pass(const ProcessStart& killed, bool first) {
    // The first pass signals every process; which of them had stopped
    // before it is not worth a read of each one's state.
    StopPass pass{.whole = !first};
    const auto stop = [&pass, first](pid_t pid) {
        if (pass.count == stopped.size()) {
            pass.full = true;
            return false;
        }
        // Read before signalling: stopped by an earlier pass, or not yet.
        const bool was_stopped = !first && cannot_fork(pid);
        // Our own uncollected children, or those of a stopped process, which
        // cannot collect them: the id is still theirs.
        if (kill(pid, SIGSTOP) != 0) return true;
        stopped[pass.count++] = pid;
        if (!was_stopped) pass.whole = false;
        return true;
    };
    for_each_child("/proc/thread-self/children", [&](pid_t pid) {
        // Unknown counts as not after: spared rather than killed on a guess.
        return !start_of_child(pid).after(killed, pid_max()) || stop(pid);
    });
    for (std::size_t i = 0; i < pass.count; ++i) {
        // The children of the process's first thread.
        ProcPath path;
        path.text("/proc/").number(stopped[i]).text("/task/").number(stopped[i]).text("/children");
        for_each_child(path.c_str(), stop);
    }
    return pass;
}

// Waits until every one of `held` has stopped or is gone, or until
// `settle_by`. One whose state cannot be read is waited for.
void wait_until_stopped(std::span<const pid_t> held, long settle_by) {
    for (const pid_t pid : held) {
        while (!cannot_fork(pid) && kill(pid, 0) == 0) {
            if (now_ns() >= settle_by) return;
            pause_briefly();
        }
    }
}

// Stops the trees pass after pass until one finds every process already
// stopped: then none can fork any more and every one is held, so nothing
// killed afterwards can be replaced by a child it was still making. A
// process that never stops (one waiting for a stopped vfork child, say)
// leaves the trees as the last pass before `settle_by` found them. Answers
// how many are held in `stopped`.
std::size_t stop_trees(const ProcessStart& killed, long settle_by) {
    for (bool first = true;; first = false) {
        const StopPass pass = stop_pass(killed, first);
        if (pass.count == 0 || pass.whole || pass.full || now_ns() >= settle_by) return pass.count;
        // Those signalled need a moment on a processor to stop; once they
        // have, the next pass finds whatever they started meanwhile.
        wait_until_stopped(std::span(stopped).first(pass.count), settle_by);
    }
}

// Collects every child of ours that has ended; answers how many.
std::size_t reap_ended() {
    std::size_t count = 0;
    while (collect_child(-1, nullptr, WNOHANG) > 0)
        ++count;
    return count;
}

// Collects the `killed`, as they die and as the deeper ones are handed to
// us, until as many have been collected, none has come for a while (one
// may have been collected by someone else) or the deadline has passed.
// Listing them again while thousands are still dying would cost far more.
void reap_killed(std::span<const pid_t> killed, long deadline) {
    std::size_t reaped = 0;
    long last_progress = now_ns();
    while (reaped < killed.size()) {
        const long now = now_ns();
        if (now >= deadline || now - last_progress >= QUIET_NS) return;
        if (const std::size_t got = reap_ended(); got > 0) {
            reaped += got;
            last_progress = now;
        } else {
            pause_briefly();
        }
    }
}

}  // namespace

bool ProcessStart::after(const ProcessStart& other, pid_t pid_max) const {
    if (pid == 0 || other.pid == 0 || pid_max <= 0) return false;
    if (tick != other.tick) return tick > other.tick;
    // Far fewer than half the ids can be handed out within one tick.
    const long ahead = ((long{pid} - other.pid) % pid_max + pid_max) % pid_max;
    return ahead > 0 && ahead < pid_max / 2;
}

bool become_subreaper() {
    return prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) == 0;
}

ProcessStart start_of_child(pid_t child) {
    std::array<char, 512> stat{};
    int field = 0;
    unsigned long long tick = 0;
    bool in_field = false;
    for (const char c : stat_fields(child, stat)) {
        if (c == ' ') {
            if (in_field && field == START_FIELD_AFTER_NAME) return {.tick = tick, .pid = child};
            in_field = false;
            continue;
        }
        if (!in_field) {
            in_field = true;
            ++field;
        }
        if (field == START_FIELD_AFTER_NAME) {
            if (c < '0' || c > '9') return {};
            tick = tick * 10 + static_cast<unsigned>(c - '0');
        }
    }
    return {};
}

void end_descendants(const ProcessStart& killed) {
    if (killed.pid == 0) return;
    const int saved_errno = errno;
    const long deadline = now_ns() + TIME_BOUND_NS;
    for (long now = now_ns(); now < deadline; now = now_ns()) {
        // Half of what is left, so that killing and collecting keep time.
        const std::size_t count = stop_trees(killed, now + (deadline - now) / 2);
        if (count == 0) break;
        // Every one is signalled before any is collected: a collected id may
        // be handed to another process.
        for (const pid_t pid : std::span(stopped).first(count))
            std::ignore = kill(pid, SIGKILL);
        // Those that die hand their own children to us; what is still dying
        // is found again, and collected, in the next round.
        reap_killed(std::span(stopped).first(count), deadline);
    }
    errno = saved_errno;
}

}  // namespace pellwick::process
