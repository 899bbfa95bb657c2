#include "frontend/log/log_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <tuple>
#include <utility>

#include "process/stop_signals.hpp"
#include "support/fd_io.hpp"

namespace pellwick::frontend {
namespace {

// The lock is two one-byte ranges of the log's record locks, which may lie
// beyond its end. The log range is held for one append and its repair; the
// queue range by the one run that is next in line for it, so that a run
// letting go of the log and taking it again for its next line cannot pass a
// run that was already waiting.
enum class LockRange : off_t { Log = 0, Queue = 1 };

// How often a blocked wait for the lock wakes to look at its deadline and at
// who holds the lock.
constexpr std::chrono::milliseconds WAIT_TICK{20};

// One write, resumed after an interruption: the bytes written, or -1.
ssize_t write_once(int fd, std::string_view text) {
    ssize_t written = 0;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    return written;
}

// Where our last append ended. The descriptor's own offset, so appends of
// other runs through their own descriptors do not move it.
off_t our_end(int fd) {
    return ::lseek(fd, 0, SEEK_CUR);
}

// Whether nobody has appended since our last write ended at `end`.
bool file_ends_at(int fd, off_t end) {
    struct stat info{};
    return ::fstat(fd, &info) == 0 && info.st_size == end;
}

struct flock range_lock(short type, LockRange range) {
    return {.l_type = type,
            .l_whence = SEEK_SET,
            .l_start = static_cast<off_t>(range),
            .l_len = 1,
            .l_pid = 0};
}

// The record locks are open-file-description locks: they belong to our
// open of the log, and a write lock needs a descriptor open for writing.
// Our runs only ever take write locks, so a read lock in the way is held by
// someone who may only read the log, never by a run in its append.
enum class Take { Taken, Busy, Reader, Failed };

Take try_take(int fd, LockRange range) {
    struct flock lock = range_lock(F_WRLCK, range);
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return Take::Taken;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return Take::Failed;
    struct flock holder = range_lock(F_WRLCK, range);
    if (::fcntl(fd, F_OFD_GETLK, &holder) != 0) return Take::Failed;
    if (holder.l_type == F_RDLCK) return Take::Reader;
    return Take::Busy;
}

void let_go(int fd, LockRange range) {
    struct flock lock = range_lock(F_UNLCK, range);
    // Cannot fail on a range we hold; closing the log would free it too.
    std::ignore = ::fcntl(fd, F_OFD_SETLK, &lock);
}

extern "C" void wake_lock_wait(int /*signal*/) {}

// A blocking wait for a record lock cannot be given a deadline, only cut
// short by a signal. While alive, a timer sends this thread a signal every
// WAIT_TICK, caught without restarting, so a blocked fcntl returns EINTR in
// time to look at the clock; a tick that comes before the fcntl blocks is
// made up for by the next one. The C library has the timer calls only in
// librt before glibc 2.34, hence the system calls.
class WaitTicks {
  public:
    WaitTicks() {
        sigset_t tick_set;
        sigemptyset(&tick_set);
        sigaddset(&tick_set, signal_);
        struct sigaction wake{};
        wake.sa_handler = wake_lock_wait;
        sigemptyset(&wake.sa_mask);
        if (::sigaction(signal_, &wake, &previous_action_) != 0) return;
        installed_ = true;
        // A caller may have started us with the signal blocked. Cannot fail
        // with a valid `how`.
        ::pthread_sigmask(SIG_UNBLOCK, &tick_set, &previous_mask_);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signal_;
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        int id = -1;
        if (::syscall(SYS_timer_create, CLOCK_MONOTONIC, &event, &id) == 0) {
            const auto tick = std::chrono::duration_cast<std::chrono::nanoseconds>(WAIT_TICK);
            const itimerspec every{.it_interval = {.tv_sec = 0, .tv_nsec = tick.count()},
                                   .it_value = {.tv_sec = 0, .tv_nsec = tick.count()}};
            if (::syscall(SYS_timer_settime, id, 0, &every, nullptr) == 0)
                timer_ = id;
            else
                std::ignore = ::syscall(SYS_timer_delete, id);
        }
    }
    WaitTicks(const WaitTicks&) = delete;
    WaitTicks& operator=(const WaitTicks&) = delete;
    ~WaitTicks() {
        if (!installed_) return;
        sigset_t tick_set;
        sigemptyset(&tick_set);
        sigaddset(&tick_set, signal_);
        ::pthread_sigmask(SIG_BLOCK, &tick_set, nullptr);
        if (timer_ >= 0) std::ignore = ::syscall(SYS_timer_delete, timer_);
        // A tick already sent would end the run once the signal is back at
        // its default action: take it off first.
        const timespec none{};
        while (::sigtimedwait(&tick_set, nullptr, &none) > 0) {
        }
        ::sigaction(signal_, &previous_action_, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    }
    // Without a timer a blocked wait could not be cut short.
    [[nodiscard]] bool ticking() const { return timer_ >= 0; }

  private:
    int signal_ = SIGRTMIN;
    bool installed_ = false;
    int timer_ = -1;
    struct sigaction previous_action_{};
    sigset_t previous_mask_{};
};

// Takes `range`, waiting until `deadline` at the most, behind
// writers only: a reader's lock is never waited for.
[[nodiscard]] Take take(int fd, LockRange range, std::chrono::steady_clock::time_point deadline) {
    const Take first = try_take(fd, range);
    if (first != Take::Busy) return first;
    const WaitTicks ticks;
    if (!ticks.ticking()) return Take::Failed;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) return Take::Busy;
        struct flock lock = range_lock(F_WRLCK, range);
        if (::fcntl(fd, F_OFD_SETLKW, &lock) == 0) return Take::Taken;
        if (errno != EINTR) return Take::Failed;
        // The writer we waited for may have let go to a reader meanwhile.
        const Take now = try_take(fd, range);
        if (now != Take::Busy) return now;
    }
}

// Takes the log's lock for one append and its repair, waiting `wait` at the
// most: in line first, then the log; the queue is let go once the log is
// ours, for the next in line.
[[nodiscard]] bool take_log_lock(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    if (take(fd, LockRange::Queue, deadline) != Take::Taken) return false;
    const bool taken = take(fd, LockRange::Log, deadline) == Take::Taken;
    let_go(fd, LockRange::Queue);
    return taken;
}

// Writes `line`, and finishes it or cuts it back off when the file takes it
// only in part; `locked` says whether we may cut.
bool write_whole_or_nothing(int fd, std::string_view line, bool locked) {
    ssize_t written = write_once(fd, line);
    if (written < 0 || static_cast<std::size_t>(written) == line.size()) return written >= 0;
    // Only part of the line went in. Finish it while the file still ends
    // with our part; once another writer has appended, our rest would land
    // after its line and break that one too. Under the lock no run of ours
    // can append in between; writers that do not lock still can, so the
    // check stays.
    off_t end = our_end(fd);
    if (end < 0) return false;
    const off_t start = end - written;
    std::string_view rest = line.substr(static_cast<std::size_t>(written));
    while (!rest.empty() && file_ends_at(fd, end)) {
        written = write_once(fd, rest);
        if (written <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(written));
        end = our_end(fd);
        if (end < 0) return false;
    }
    if (rest.empty()) return true;
    // Cut our part off again, but only under the lock and while nothing
    // follows it: truncating after another run's line would lose that line,
    // and without the lock another run may append between check and cut.
    if (locked && file_ends_at(fd, end)) {
        // Should the cut fail too, there is nothing more to do for one event.
        std::ignore = ::ftruncate(fd, start);
    }
    return false;
}

}  // namespace

fd_io::UniqueFd open_log_file(std::string_view path) {
    // A FIFO or a device at the path is refused, as for the settings files.
    auto file = fd_io::open_regular_file(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY, 0666);
    if (!file) return {};
    return std::move(file->fd);
}

LogFile::LogFile(fd_io::UniqueFd fd, std::chrono::milliseconds lock_wait)
    : fd_(std::move(fd)), lock_wait_(lock_wait) {}

Appended LogFile::append(std::string_view line) {
    const std::lock_guard one_at_a_time(appending_);
    Appended appended{.whole = false,
                      .under_lock = !lock_given_up_ && take_log_lock(fd_.get(), lock_wait_)};
    lock_given_up_ = !appended.under_lock;
    {
        // A stop signal between a cut write and its repair would leave the
        // cut line for the next run's line to be glued to: it waits until
        // the line is whole or gone.
        const process::StopSignalsHeld stop_signals_wait;
        appended.whole = write_whole_or_nothing(fd_.get(), line, appended.under_lock);
    }
    if (appended.under_lock) let_go(fd_.get(), LockRange::Log);
    return appended;
}

}  // namespace pellwick::frontend
