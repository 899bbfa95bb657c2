#pragma once

#include <chrono>
#include <mutex>
#include <string_view>

#include "support/unique_fd.hpp"

// The log file itself: how it is opened and how one line goes into it.
namespace pellwick::frontend {

// Opens `path` for appending, creating it (mode 0666 less the umask) when
// missing, and for reading too where that is allowed. Only a regular file is
// a log: a FIFO, a device or anything else at the path answers no
// descriptor, and so does every failure. The open never blocks, whatever
// sits at the path.
fd_io::UniqueFd open_log_file(std::string_view path);

// Opens `path`, creating it when missing, as the lock by which the writers
// of the log open at `log_fd` take turns: a file of its own, so that a
// reader of the log cannot keep the lock from them, with the log's write
// bits and no read bits. So only those who may write the log can take it.
// Answers no descriptor where it cannot be opened for writing, or would let
// someone who may not write the log hold it (readable by others than its
// owner, or owned by neither root nor the log's owner); the appends are
// then made without it. No path is followed through a symbolic link.
fd_io::UniqueFd open_log_lock(std::string_view path, int log_fd);

// What a line's append came to.
struct Appended {
    bool whole = false;       // the whole line is in the file
    bool under_lock = false;  // it was written holding the log's lock
};

// The log as one run writes it, one line at a time, from any thread.
//
// Every line is put in whole or not at all. Before it writes, a run looks at
// the log's size: a line that would pass the run's file-size limit is not
// written, and the file system is asked to set aside the line's room past
// the end (fallocate, keeping the size), so that a full disk refuses the
// line whole rather than take part of it. Only where the file system cannot
// set room aside can a write still take part of a line; the part is then
// finished, or cut back off under the lock below. A log that does not end a
// line when a run comes (a writer outside our runs, or a cut that could not
// be undone) gets a line feed before the run's line, so no line is glued to
// another.
//
// How a run shares the log with the other runs of this program: each append,
// and the cut of a part, happens under a write lock on the lock file (a
// record lock of our open of it), so that a reservation and a cut only ever
// concern this run's own bytes. Only a writer of the log can take that lock;
// the run next in line for it gets it at the holder's next release, so a
// run that appends line after line cannot keep the one waiting out. A read lock in the way (only
// root can read the lock file) is never waited for. Once a wait has run out, a reader has stood in
// the way or there is no lock to take, the rest of the run appends without it, so the wait is paid
// once, not once per line; such a run reserves its lines all the same, but never cuts.
//
// The wait is a blocking one, cut short by a timer's signal to look at its
// deadline, rather than a polled one: the kernel wakes a blocked waiter as
// soon as the lock is let go, while a polled one gets in only at its next
// look, and a run that lets go and comes back for its next line before that
// look would pass it again and again, past its wait.
class LogFile {
  public:
    // The longest one append waits for the lock. Other runs hold it for one
    // write and, rarely, a repair; a holder that never lets go must not hang
    // the run, and costs it this wait once.
    static constexpr std::chrono::milliseconds LOCK_WAIT = std::chrono::seconds(2);

    // `fd` and `lock` as open_log_file and open_log_lock give them; without
    // a lock, every line is appended without it.
    LogFile(fd_io::UniqueFd fd, fd_io::UniqueFd lock,
            std::chrono::milliseconds lock_wait = LOCK_WAIT);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Appends `line` in one write, so that lines of concurrent runs never
    // interleave, as said above; a line not put in whole is lost, and so is
    // its event. A stop signal that comes meanwhile waits until the line is
    // whole or gone.
    [[nodiscard]] Appended append(std::string_view line);

  private:
    fd_io::UniqueFd fd_;
    fd_io::UniqueFd lock_;
    std::chrono::milliseconds lock_wait_;
    // One append at a time, the lock's state with it.
    std::mutex appending_;
    bool lock_given_up_ = false;
};

}  // namespace pellwick::frontend
