#include "process/descendants.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>

#include "process/collect_child.hpp"
#include "support/fd_io.hpp"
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
// The fields of /proc/PID/stat read here, counted from the field after the
// command name's closing parenthesis (the state) as 1: the state, the
// process group, the start tick.
constexpr int STATE_FIELD = 1;
constexpr int GROUP_FIELD = 3;
constexpr int START_FIELD = 20;

// Static rather than on the stack, which may be small; used only with the
// stop signals held or from their handler, which holds them too.
std::array<pid_t, MAX_STOPPED> stopped{};
std::array<char, 4096> task_entries{};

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
        const auto n = fd_io::read_some(fd.get(), buffer.subspan(got));
        if (!n || *n == 0) break;
        got += *n;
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
        const auto got = fd_io::read_some(fd.get(), buffer);
        if (!got || *got == 0) break;
        for (const char c : std::span(buffer).first(*got)) {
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
    // The last id: whether to go on is moot.
    if (in_number) std::ignore = each(number);
}

// Calls `each(pid)` for every child of every thread of process `pid`: a
// process may fork from any of its threads, and each thread has a children
// list of its own. Answers false where `each` stopped it.
template <typename Each>
[[nodiscard]] bool for_each_child_of(pid_t pid, Each&& each) {
    bool stopped_early = false;
    const auto each_child = [&](pid_t child) {
        stopped_early = !each(child);
        return !stopped_early;
    };
    const auto children_of = [&](pid_t thread) {
        ProcPath children;
        children.text("/proc/").number(pid).text("/task/").number(thread).text("/children");
        for_each_child(children.c_str(), each_child);
        return !stopped_early;
    };
    if (!children_of(pid)) return false;
    // The task directory has a link for each thread and two more: most
    // processes have one thread, whose list is read already.
    ProcPath path;
    path.text("/proc/").number(pid).text("/task");
    struct stat tasks_info{};
    if (stat(path.c_str(), &tasks_info) == 0 && tasks_info.st_nlink == 3) return true;
    const fd_io::UniqueFd tasks(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!tasks) return true;
    for (;;) {
        const long got =
            syscall(SYS_getdents64, tasks.get(), task_entries.data(), task_entries.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode, offset, record length, type, name.
            unsigned short length = 0;
            std::copy_n(task_entries.data() + at + 16, sizeof length,
                        reinterpret_cast<char*>(&length));
            const char* name = task_entries.data() + at + 19;
            at += length;
            pid_t thread = 0;
            for (const char* c = name; *c >= '0' && *c <= '9'; ++c)
                thread = thread * 10 + (*c - '0');
            if (thread != 0 && thread != pid && !children_of(thread)) return false;
        }
    }
}

// One more than the highest process id, read once, on the first kill; 0
// when it cannot be read (then ids are taken to have been handed out
// upwards only, which is wrong only where they went round within one tick).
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

// What this reads of a process's /proc/PID/stat; `known` is false where it
// could not be read, or not as far as the start tick.
struct StatLine {
    char state = 0;
    pid_t group = 0;
    unsigned long long start = 0;
    bool known = false;
};

StatLine read_stat(pid_t pid) {
    std::array<char, 512> buffer{};
    StatLine line;
    int field = 0;
    bool in_field = false;
    unsigned long long value = 0;
    for (const char c : stat_fields(pid, buffer)) {
        if (c == ' ') {
            if (!in_field) continue;
            in_field = false;
            if (field == GROUP_FIELD) line.group = static_cast<pid_t>(value);
            if (field == START_FIELD) {
                line.start = value;
                line.known = true;
                return line;
            }
            continue;
        }
        if (!in_field) {
            in_field = true;
            ++field;
            value = 0;
        }
        if (field == STATE_FIELD) line.state = c;
        if (field != GROUP_FIELD && field != START_FIELD) continue;
        if (c < '0' || c > '9') return {};
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return {};
}

// Whether a process, by the state field of /proc/PID/stat, can fork no more:
// stopped (by a signal or a tracer), or dead; not where the state cannot be
// read. A process that was sent SIGSTOP may still be inside fork() until it
// next returns to user space, and the child that fork() then gives it is
// not stopped. A child of ours that has stopped or ended says so to a look
// that collects nothing, one system call where the file takes three.
[[nodiscard]] bool cannot_fork(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
        return true;
    const char state = read_stat(pid).state;
    return state == 'T' || state == 't' || state == 'Z' || state == 'X';
}

// Whether process id `id` was handed out after `other`, by the ids alone:
// upwards below `pid_max`, then from the bottom again; with `pid_max` not
// known, upwards only.
[[nodiscard]] bool id_after(pid_t id, pid_t other, pid_t pid_max) {
    if (pid_max <= 0) return id > other;
    // Far fewer than half the ids are handed out while one child runs.
    const long ahead = ((long{id} - other) % pid_max + pid_max) % pid_max;
    return ahead > 0 && ahead < pid_max / 2;
}

// Whether the process group `group` was made after the child that started at
// `killed`, so by one of its descendants: its id is that of the process that
// made it, which the kernel hands out to no other while the group lasts. A
// new session comes with a new group of the same id.
[[nodiscard]] bool group_made_after(pid_t group, const ProcessStart& killed) {
    const StatLine maker = read_stat(group);
    if (maker.known)
        return ProcessStart{.tick = maker.start, .pid = group}.after(killed, pid_max());
    return id_after(group, killed.pid, pid_max());
}

// Whether a child of ours descends from the killed child, which was started
// in a group of its own. Only a process that started after it can; of
// those, one in its group, or in a group one of its descendants made, is
// its; one in the run's own group is the caller's (a job the caller started
// before it became this program, handed to us when its parent ended). What
// cannot be read is spared, that process alone: its children are judged on
// their own.
[[nodiscard]] bool descends_from(pid_t pid, const ProcessStart& killed, pid_t callers_group) {
    const StatLine line = read_stat(pid);
    if (!line.known || !ProcessStart{.tick = line.start, .pid = pid}.after(killed, pid_max()))
        return false;
    if (line.group == killed.pid) return true;
    if (line.group == callers_group) return false;
    return group_made_after(line.group, killed);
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

// One pass over the trees: sends SIGSTOP to every child of ours that
// descends from `killed`, then, breadth first, to the children of each one,
// and holds them in `stopped`.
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
    const pid_t callers_group = getpgrp();
    // Stopped early only when `stopped` is full, which `pass.full` says.
    std::ignore = for_each_child_of(getpid(), [&](pid_t pid) {
        return !descends_from(pid, killed, callers_group) || stop(pid);
    });
    for (std::size_t i = 0; i < pass.count; ++i)
        if (!for_each_child_of(stopped[i], stop)) break;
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
    if (pid == 0 || other.pid == 0) return false;
    if (tick != other.tick) return tick > other.tick;
    return id_after(pid, other.pid, pid_max);
}

bool become_subreaper() {
    return prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) == 0;
}

ProcessStart start_of_child(pid_t child) {
    const StatLine line = read_stat(child);
    if (!line.known) return {};
    return {.tick = line.start, .pid = child};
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
