#pragma once

#include <chrono>
#include <mutex>
#include <string_view>

#include "support/unique_fd.hpp"

// The log file itself: how it is opened and how one line goes into it.
namespace pellwick::frontend {

// Opens `path` for appending, creating it (mode 0666 less the umask) when
// missing. Only a regular file is a log: a FIFO, a device or anything else
// at the path answers no descriptor, and so does every failure. The open
// never blocks, whatever sits at the path.
fd_io::UniqueFd open_log_file(std::string_view path);

// What a line's append came to.
struct Appended {
    bool whole = false;       // the whole line is in the file
    bool under_lock = false;  // it was written holding the log's lock
};

// The log as one run writes it, one line at a time, from any thread.
//
// How a run shares the log with the other runs of this program: each append,
// and the repair of a line the file took only in part, happens under a write
// lock on the log (a record lock of our open of it), so a repair only ever
// touches this run's own bytes. Only a writer of the log can take that lock;
// the runs waiting for it get it in turn, so a run that appends line after
// line cannot keep another out. Someone who may only read the log can still
// get in the way with a read lock, but is never waited for. Once a wait has
// run out, a reader has stood in the way or the lock is refused, the rest of
// the run appends without it, so the wait is paid once, not once per line.
class LogFile {
  public:
    // The longest one append waits for the lock. Other runs hold it for one
    // write and, rarely, a repair; a holder that never lets go must not hang
    // the run, and costs it this wait once.
    static constexpr std::chrono::milliseconds LOCK_WAIT = std::chrono::seconds(2);

    // `fd` as open_log_file gives it.
    explicit LogFile(fd_io::UniqueFd fd, std::chrono::milliseconds lock_wait = LOCK_WAIT);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends `line` in one write, so that lines of concurrent runs never
    // interleave. A line the file takes only in part (a full disk, a
    // file-size limit) is finished, or else, under the lock, cut back off the
    // file, so no half line is left behind; the event is then lost. Without
    // the lock nothing is ever cut back. A stop signal that comes meanwhile
    // waits until the line is whole or gone.
    [[nodiscard]] Appended append(std::string_view line);

  private:
    fd_io::UniqueFd fd_;
    std::chrono::milliseconds lock_wait_;
    // One append at a time, the lock's state with it.
    std::mutex appending_;
    bool lock_given_up_ = false;
};

}  // namespace pellwick::frontend
