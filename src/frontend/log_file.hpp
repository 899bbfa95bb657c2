#pragma once

#include <chrono>
#include <string_view>

#include "support/unique_fd.hpp"

// The log file itself: how it is opened and how one line goes into it.
namespace pellwick::frontend {

// Opens `path` for appending, creating it (mode 0666 less the umask) when
// missing. Only a regular file is a log: a FIFO, a device or anything else
// at the path answers no descriptor, and so does every failure. The open
// never blocks, whatever sits at the path.
fd_io::UniqueFd open_log_file(std::string_view path);

// How one run shares the log with the other runs of this program: each
// append, and the repair of a line the file took only in part, happens under
// a write lock on the log (a record lock of our open of it), so a repair only
// ever touches this run's own bytes. Only a writer of the log can take that
// lock; the runs waiting for it get it in turn, so a run that appends line
// after line cannot keep another out. Someone who may only read the log can
// still get in the way with a read lock, but is never waited for: the run
// then goes on without the lock.
struct LogLock {
    // The longest one append waits for the lock. Other runs hold it for one
    // write and, rarely, a repair; a holder that never lets go must not hang
    // the run.
    std::chrono::milliseconds wait;
    // Set once a wait ran out, a reader stood in the way or the lock is
    // refused: the rest of the run appends without it, so the wait is paid
    // once, not once per line.
    bool given_up = false;
};

// Appends `line` to the log `fd` in one write, so that lines of concurrent
// runs never interleave. A line the file takes only in part (a full disk, a
// file-size limit) is finished, or else, under the lock, cut back off the
// file, so no half line is left behind; the event is then lost. Without the
// lock nothing is ever cut back. A stop signal that comes meanwhile waits
// until the line is whole or gone. Answers whether the whole line is in the
// file.
[[nodiscard]] bool append_line(int fd, std::string_view line, LogLock& lock);

}  // namespace pellwick::frontend
