#include "frontend/log_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <tuple>
#include <utility>

#include "support/fd_io.hpp"

namespace pellwick::frontend {
namespace {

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

// Sleeps for `pause`, resumed after an interruption.
void pause_for(std::chrono::nanoseconds pause) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
    timespec left{.tv_sec = seconds.count(), .tv_nsec = (pause - seconds).count()};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Takes the log's lock, waiting at most `wait`. Polled rather than blocking:
// a blocking flock could only be cut short by a signal, and this program
// keeps its signals for stopping.
[[nodiscard]] bool take_lock(int fd, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait;
    std::chrono::nanoseconds pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        pause_for(std::min<std::chrono::nanoseconds>(pause, deadline - now));
        pause = std::min<std::chrono::nanoseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

// Holds the log's lock for one append and its repair.
class HeldLock {
  public:
    HeldLock(int fd, LogLock& lock) : fd_(fd) {
        if (lock.given_up) return;
        held_ = take_lock(fd, lock.wait);
        lock.given_up = !held_;
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() {
        // Cannot fail on a lock we hold; closing the log would drop it too.
        if (held_) std::ignore = ::flock(fd_, LOCK_UN);
    }
    [[nodiscard]] bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

}  // namespace

fd_io::UniqueFd open_log_file(std::string_view path) {
    // A FIFO or a device at the path is refused, as for the settings files.
    auto file = fd_io::open_regular_file(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY, 0666);
    if (!file) return {};
    return std::move(file->fd);
}

bool append_line(int fd, std::string_view line, LogLock& lock) {
    const HeldLock held(fd, lock);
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
    if (held.held() && file_ends_at(fd, end)) {
        // Should the cut fail too, there is nothing more to do for one event.
        std::ignore = ::ftruncate(fd, start);
    }
    return false;
}

}  // namespace pellwick::frontend
