#include "frontend/log/log_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <tuple>
#include <utility>

#include "process/stop_signals.hpp"
#include "support/fd_io.hpp"
#include "support/signals.hpp"

namespace pellwick::frontend {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The lock is two one-byte ranges of the lock file's record locks, which lie
// beyond its end (it stays empty). The log range is held for one append; the queue range by
// the one run that is next in line for it, so that a run letting go of the
// log and taking it again for its next line cannot pass a run that was
// already waiting.
enum class LockRange : off_t { Log = 0, Queue = 1 };

// How often a blocked wait for the lock wakes to look at its deadline and at
// who holds the lock.
constexpr std::chrono::milliseconds WAIT_TICK{20};

// How often a line is reserved again when other writers keep moving the
// end of the log between the reserving and the look that follows it.
constexpr int RESERVE_TRIES = 3;

// How far back a cut that lengthened the log looks for where its data ends.
constexpr off_t LONGEST_LOOK_BACK = 1 << 20;

// One write, resumed after an interruption: the bytes written, or -1.
ssize_t write_once(int fd, std::string_view text) {
    ssize_t written = 0;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    return written;
}

// Reads `size` bytes at `offset` into `buffer`: whether all of them were there.
[[nodiscard]] bool read_exactly(int fd, char* buffer, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, buffer, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// The log's size now, or -1.
[[nodiscard]] off_t size_of(int fd) {
    struct stat info{};
    return ::fstat(fd, &info) == 0 ? info.st_size : -1;
}

// Where our last append ended. The descriptor's own offset, so appends of
// other runs through their own descriptors do not move it.
[[nodiscard]] off_t our_end(int fd) {
    return ::lseek(fd, 0, SEEK_CUR);
}

struct flock range_lock(short type, LockRange range) {
    return {.l_type = type,
            .l_whence = SEEK_SET,
            .l_start = static_cast<off_t>(range),
            .l_len = 1,
            .l_pid = 0};
}

// The record locks are open-file-description locks: they belong to our
// open of the lock file, and a write lock needs a descriptor open for
// writing. Our runs only ever take write locks, so a read lock in the way is
// held by someone who could read the lock file (root), never by a run in its
// append.
enum class Take { Taken, Busy, Reader, Failed };

[[nodiscard]] Take try_take(int fd, LockRange range) {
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
        const sigset_t tick_set = sys::signal_set({signal_});
        const struct sigaction wake = sys::plain_action(wake_lock_wait);
        if (::sigaction(signal_, &wake, &previous_action_) != 0) return;
        installed_ = true;
        // A caller may have started us with the signal blocked. Cannot fail
        // with a valid `how`.
        std::ignore = ::pthread_sigmask(SIG_UNBLOCK, &tick_set, &previous_mask_);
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
            else  // A timer of no use; deleting it cannot fail.
                std::ignore = ::syscall(SYS_timer_delete, id);
        }
    }
    WaitTicks(const WaitTicks&) = delete;
    WaitTicks& operator=(const WaitTicks&) = delete;
    ~WaitTicks() {
        if (!installed_) return;
        const sigset_t tick_set = sys::signal_set({signal_});
        // None of these can fail with the arguments they are given.
        std::ignore = ::pthread_sigmask(SIG_BLOCK, &tick_set, nullptr);
        if (timer_ >= 0) std::ignore = ::syscall(SYS_timer_delete, timer_);
        // A tick already sent would end the run once the signal is back at
        // its default action: take it off first.
        const timespec none{};
        while (::sigtimedwait(&tick_set, nullptr, &none) > 0) {
        }
        // Put back as they were read: cannot fail.
        std::ignore = ::sigaction(signal_, &previous_action_, nullptr);
        std::ignore = ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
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
[[nodiscard]] Take take(int fd, LockRange range, SteadyClock::time_point deadline) {
    const Take first = try_take(fd, range);
    if (first != Take::Busy) return first;
    const WaitTicks ticks;
    if (!ticks.ticking()) return Take::Failed;
    for (;;) {
        if (SteadyClock::now() >= deadline) return Take::Busy;
        struct flock lock = range_lock(F_WRLCK, range);
        if (::fcntl(fd, F_OFD_SETLKW, &lock) == 0) return Take::Taken;
        if (errno != EINTR) return Take::Failed;
        // The writer we waited for may have let go to a reader meanwhile.
        const Take now = try_take(fd, range);
        if (now != Take::Busy) return now;
    }
}

// Takes the log's lock for one append, waiting `wait` at the most: in line
// first, then the log; the queue is let go once the log is ours, for the
// next in line.
[[nodiscard]] bool take_log_lock(int fd, std::chrono::milliseconds wait) {
    const auto deadline = SteadyClock::now() + wait;
    if (take(fd, LockRange::Queue, deadline) != Take::Taken) return false;
    const bool taken = take(fd, LockRange::Log, deadline) == Take::Taken;
    let_go(fd, LockRange::Queue);
    return taken;
}

// Whether the log's last byte ends a line, so that ours may follow it. A
// log we may not read, or one emptied meanwhile, is taken to.
[[nodiscard]] bool ends_a_line(int fd, off_t size) {
    char last = '\n';
    return size <= 0 || !read_exactly(fd, &last, 1, size - 1) || last == '\n';
}

// Whether `size` more bytes at `offset` stay within our file-size limit:
// past it, a write takes only the part below it.
[[nodiscard]] bool within_file_size_limit(off_t offset, std::size_t size) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    return static_cast<rlim_t>(offset) <= limit.rlim_cur &&
           size <= limit.rlim_cur - static_cast<rlim_t>(offset);
}

enum class Reserve { Reserved, NoRoom, Unsupported };

// Has the file system set aside the room for `size` bytes at `offset`,
// past the end without moving it, so that the write that follows cannot
// run out of room part of the way.
[[nodiscard]] Reserve reserve(int fd, off_t offset, std::size_t size) {
    int result = 0;
    do {
        result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result == 0) return Reserve::Reserved;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return Reserve::NoRoom;
    return Reserve::Unsupported;
}

// Where the data of a log ends that a cut has lengthened, to its size now,
// with zero bytes, having been shortened below the cut meanwhile; -1 where
// that cannot be told. A file written by appends has no holes, so the first
// one is where our zeros start, to within a block.
[[nodiscard]] off_t data_end(int fd) {
    const off_t cut = size_of(fd);
    if (cut < 0) return -1;
    char first = 0;
    if (!read_exactly(fd, &first, 1, 0)) return -1;
    // Emptied, as a copying rotation does, and nothing appended since.
    if (first == '\0') return 0;
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    const off_t from = hole > 0 && hole < cut ? hole : cut;
    char chunk[1024];
    for (off_t end = from; end > 0 && from - end < LONGEST_LOOK_BACK;) {
        const auto size = static_cast<std::size_t>(std::min<off_t>(end, sizeof chunk));
        if (!read_exactly(fd, chunk, size, end - static_cast<off_t>(size))) return -1;
        for (std::size_t i = size; i > 0; --i)
            if (chunk[i - 1] != '\0') return end - static_cast<off_t>(size - i);
        end -= static_cast<off_t>(size);
    }
    return -1;
}

// Cuts `ours`, the part of a line the file took at `start`, back off the
// log: only while the log still ends with it, and never below `start`.
// Should the log be shortened between that look and the cut (a copying
// rotation empties it in place), the cut would lengthen it with zeros
// instead: the bytes before `start` tell, and the log is cut again to where
// its data ends.
void cut_back(int fd, off_t start, std::string_view ours) {
    const auto before_size = static_cast<std::size_t>(std::min<off_t>(start, 64));
    std::string seen(before_size + ours.size(), '\0');
    if (size_of(fd) != start + static_cast<off_t>(ours.size()) ||
        !read_exactly(fd, seen.data(), seen.size(), start - static_cast<off_t>(before_size)) ||
        std::string_view(seen).substr(before_size) != ours)
        return;
    // Should the cut fail, there is nothing more to do for one event.
    if (::ftruncate(fd, start) != 0) return;
    std::string after(before_size, '\0');
    if (read_exactly(fd, after.data(), after.size(), start - static_cast<off_t>(before_size)) &&
        std::string_view(seen).substr(0, before_size) == after)
        return;
    const off_t end = data_end(fd);
    // Should this cut fail too, there is nothing more to do for one event.
    if (end >= 0 && size_of(fd) == start) std::ignore = ::ftruncate(fd, end);
}

// Writes `text` in one write, and finishes it or cuts it back off when the
// file takes it only in part; `locked` says whether we may cut.
[[nodiscard]] bool write_whole_or_nothing(int fd, std::string_view text, bool locked) {
    ssize_t written = write_once(fd, text);
    if (written < 0 || static_cast<std::size_t>(written) == text.size()) return written >= 0;
    // Only part of the line went in. Finish it while the file still ends
    // with our part; once another writer has appended, our rest would land
    // after its line and break that one too. Under the lock no run of ours
    // can append in between; writers that do not lock still can, so the
    // check stays.
    off_t end = our_end(fd);
    if (end < 0) return false;
    const off_t start = end - written;
    std::string_view rest = text.substr(static_cast<std::size_t>(written));
    while (!rest.empty() && size_of(fd) == end) {
        written = write_once(fd, rest);
        if (written <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(written));
        end = our_end(fd);
        if (end < 0) return false;
    }
    if (rest.empty()) return true;
    // Without the lock another run may append between our look and the
    // cut, and lose its line to it.
    if (locked) cut_back(fd, start, text.substr(0, text.size() - rest.size()));
    return false;
}

// Puts `line` at the end of the log, whole or not at all where that can be
// known before writing: a line past the file-size limit, or one the file
// system has no room for, is not written. A log that does not end a line
// (some writer's line was cut) gets a line feed before ours.
[[nodiscard]] bool put_line(int fd, std::string_view line, bool locked) {
    std::string with_line_feed;
    std::string_view text = line;
    for (int tries = 0; tries < RESERVE_TRIES; ++tries) {
        const off_t size = size_of(fd);
        if (size < 0) break;
        text = line;
        if (!ends_a_line(fd, size)) {
            if (with_line_feed.empty()) with_line_feed = "\n" + std::string(line);
            text = with_line_feed;
        }
        if (!within_file_size_limit(size, text.size())) return false;
        const Reserve reserving = reserve(fd, size, text.size());
        if (reserving == Reserve::NoRoom) return false;
        if (reserving == Reserve::Unsupported) break;
        // Unless another writer appended meanwhile, and took the room.
        if (size_of(fd) == size) break;
    }
    return write_whole_or_nothing(fd, text, locked);
}

}  // namespace

fd_io::UniqueFd open_log_file(std::string_view path) {
    // A FIFO or a device at the path is refused, as for the settings files.
    // Read as well as written where we may, to see whether the log ends a
    // line before ours goes after it.
    constexpr int APPEND = O_APPEND | O_CREAT | O_NOCTTY;
    auto file = fd_io::open_regular_file(path, O_RDWR | APPEND, 0666);
    if (!file && file.error() == EACCES)
        file = fd_io::open_regular_file(path, O_WRONLY | APPEND, 0666);
    if (!file) return {};
    return std::move(file->fd);
}

fd_io::UniqueFd open_log_lock(std::string_view path, int log_fd) {
    struct stat log{};
    if (::fstat(log_fd, &log) != 0) return {};
    // Made with no permissions at all, and given the log's write bits below,
    // whatever the umask.
    auto file = fd_io::open_regular_file(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY, 0);
    if (!file) return {};
    struct stat lock{};
    if (::fstat(file->fd.get(), &lock) != 0) return {};
    const mode_t wanted = log.st_mode & 0222;
    // Its owner, or root, follows a change of the log's mode; others cannot.
    if ((lock.st_mode & 07777) != wanted && ::fchmod(file->fd.get(), wanted) == 0)
        lock.st_mode = (lock.st_mode & ~07777) | wanted;
    // Whoever could read it could keep it from the writers with a read lock;
    // whoever owns it could make it so.
    const bool fit = (lock.st_mode & 0044) == 0 && (lock.st_uid == 0 || lock.st_uid == log.st_uid);
    if (!fit) return {};
    return std::move(file->fd);
}

LogFile::LogFile(fd_io::UniqueFd fd, fd_io::UniqueFd lock, std::chrono::milliseconds lock_wait)
    : fd_(std::move(fd)), lock_(std::move(lock)), lock_wait_(lock_wait) {}

Appended LogFile::append(std::string_view line) {
    const std::lock_guard one_at_a_time(appending_);
    Appended appended{
        .whole = false,
        .under_lock = lock_ && !lock_given_up_ && take_log_lock(lock_.get(), lock_wait_)};
    lock_given_up_ = !appended.under_lock;
    {
        // A stop signal between a cut write and its repair would leave the
        // cut line behind: it waits until the line is whole or gone.
        const process::StopSignalsHeld stop_signals_wait;
        appended.whole = put_line(fd_.get(), line, appended.under_lock);
    }
    if (appended.under_lock) let_go(lock_.get(), LockRange::Log);
    return appended;
}

}  // namespace pellwick::frontend
