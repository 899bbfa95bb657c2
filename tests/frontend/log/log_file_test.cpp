#include "frontend/log/log_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "common/test_support.hpp"
#include "support/signals.hpp"

namespace pellwick::frontend {
namespace {

using testing::TempDir;

std::string content_of(const std::string& path) {
    const fd_io::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while (fd && (got = ::read(fd.get(), buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

TEST(OpenLogFile, OnlyARegularFileIsALog) {
    const TempDir dir;
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(dir.path("directory").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.path("fifo").c_str(), dir.path("to-fifo").c_str()), 0);
    dir.write("existing.log", "earlier\n");
    // Written but not read: where only the owner's write bit is set, the
    // log is opened for writing alone (root may read it all the same). A
    // mode not set fails that case.
    std::ignore = ::chmod(dir.write("write-only.log", "earlier\n").c_str(), 0200);
    const int write_only_access = ::geteuid() == 0 ? O_RDWR : O_WRONLY;

    // A FIFO without a reader would hold a blocking open for ever. No alarm
    // was set before, so the one it replaces is none.
    std::ignore = ::alarm(20);
    const struct {
        std::string path;
        bool opened;
        int access = O_RDWR;
    } cases[] = {
        {.path = dir.path("fifo"), .opened = false},
        {.path = dir.path("to-fifo"), .opened = false},
        {.path = dir.path("directory"), .opened = false},
        {.path = "/dev/null", .opened = false},
        {.path = dir.path("missing.log"), .opened = true},
        {.path = dir.path("existing.log"), .opened = true},
        {.path = dir.path("write-only.log"), .opened = true, .access = write_only_access},
        {.path = dir.path("no/such/dir"), .opened = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const fd_io::UniqueFd fd = open_log_file(c.path);
        EXPECT_EQ(static_cast<bool>(fd), c.opened);
        if (!fd) continue;
        const int flags = ::fcntl(fd.get(), F_GETFL);
        EXPECT_EQ(flags & (O_ACCMODE | O_APPEND | O_NONBLOCK), c.access | O_APPEND);
        EXPECT_TRUE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);
    }

    // With a reader waiting, the FIFO opens, and is still refused untouched.
    const fd_io::UniqueFd reader(
        ::open(dir.path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(open_log_file(dir.path("fifo")));
    char byte = 0;
    EXPECT_EQ(::read(reader.get(), &byte, 1), 0) << "something was written into the FIFO";
    std::ignore = ::alarm(0);
    EXPECT_EQ(content_of(dir.path("existing.log")), "earlier\n");
}

// The lock file takes the log's write bits and no read bits, so that only
// the log's writers can lock it; one that would let anyone else hold it is
// not used.
TEST(OpenLogLock, OnlyTheLogsWritersCanHoldIt) {
    const TempDir dir;
    const bool root = ::geteuid() == 0;
    const struct {
        const char* why;
        mode_t log_mode;
        // What is at the lock's path beforehand: nothing, or a file of this
        // mode, owned by `owner` (-1: by us), or a link to the log.
        std::optional<mode_t> existing;
        bool link = false;
        int owner = -1;
        bool used;
        mode_t mode_after = 0;
    } cases[] = {
        {.why = "made for a log only its owner writes",
         .log_mode = 0644,
         .existing = {},
         .used = true,
         .mode_after = 0200},
        {.why = "made for a log everyone writes",
         .log_mode = 0666,
         .existing = {},
         .used = true,
         .mode_after = 0222},
        {.why = "one of ours that anyone could read follows the log",
         .log_mode = 0644,
         .existing = 0666,
         .used = true,
         .mode_after = 0200},
        {.why = "a link is not followed",
         .log_mode = 0644,
         .existing = {},
         .link = true,
         .used = false},
        // Only root can give a file away, and change another's file.
        {.why = "someone else's, made to follow the log by root, is still theirs",
         .log_mode = 0644,
         .existing = 0600,
         .owner = 1,
         .used = false,
         .mode_after = 0200},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.owner >= 0 && !root) continue;
        const std::string log_path = dir.write("lock" + std::to_string(++n) + ".log", "");
        ASSERT_EQ(::chmod(log_path.c_str(), c.log_mode), 0);
        const std::string lock_path = log_path + ".lock";
        if (c.existing) {
            dir.write("lock" + std::to_string(n) + ".log.lock", "");
            ASSERT_EQ(::chmod(lock_path.c_str(), *c.existing), 0);
            ASSERT_TRUE(c.owner < 0 ||
                        ::chown(lock_path.c_str(), static_cast<uid_t>(c.owner), 0) == 0);
        }
        ASSERT_TRUE(!c.link || ::symlink(log_path.c_str(), lock_path.c_str()) == 0);
        const fd_io::UniqueFd log = open_log_file(log_path);
        ASSERT_TRUE(log);
        const fd_io::UniqueFd lock = open_log_lock(lock_path, log.get());
        EXPECT_EQ(static_cast<bool>(lock), c.used);
        struct stat info{};
        ASSERT_EQ(::lstat(lock_path.c_str(), &info), 0);
        if (c.link) {
            EXPECT_TRUE(S_ISLNK(info.st_mode));
            ASSERT_EQ(::stat(log_path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.log_mode) << "the link's target was changed";
            continue;
        }
        EXPECT_EQ(info.st_mode & 07777, c.mode_after);
    }
}

// Lowers this process's file-size limit, with SIGXFSZ ignored so that a write
// over it fails instead of ending the test, and puts both back afterwards.
class FileSizeLimit {
  public:
    // Neither call can fail with these arguments, and the limit's own
    // setting is checked.
    explicit FileSizeLimit(rlim_t bytes) {
        std::ignore = ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
        const struct sigaction ignore = sys::plain_action(SIG_IGN);
        std::ignore = ::sigaction(SIGXFSZ, &ignore, &saved_action_);
        rlimit lowered = saved_limit_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Puts back what was read above: cannot fail.
    ~FileSizeLimit() {
        std::ignore = ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
        std::ignore = ::sigaction(SIGXFSZ, &saved_action_, nullptr);
    }

  private:
    rlimit saved_limit_{};
    struct sigaction saved_action_{};
};

// Each case appends to a log of its own in the fixture's directory.
class AppendLine : public ::testing::Test {
  protected:
    // A fresh log that holds `earlier`.
    std::string log_holding(std::string_view earlier) {
        return dir_.write("app" + std::to_string(++logs_) + ".log", earlier);
    }

    // The log at `path` as a run opens it, with its lock beside it, waiting
    // `lock_wait` for the lock.
    static std::unique_ptr<LogFile> open_log(const std::string& path,
                                             std::chrono::milliseconds lock_wait) {
        fd_io::UniqueFd fd = open_log_file(path);
        EXPECT_TRUE(fd) << path;
        fd_io::UniqueFd lock = open_log_lock(lock_of(path), fd.get());
        EXPECT_TRUE(lock) << lock_of(path);
        return std::make_unique<LogFile>(std::move(fd), std::move(lock), lock_wait);
    }

    static std::string lock_of(const std::string& log) { return log + ".lock"; }

    TempDir dir_;

  private:
    int logs_ = 0;
};

TEST_F(AppendLine, ALineIsWholeInTheFileOrNotThereAtAll) {
    constexpr std::string_view EARLIER = "2025-03-01T10:20:30.123456Z  INFO earlier\n";
    constexpr std::string_view LINE =
        "2025-03-01T10:20:31.000000Z  INFO processing request uid=7\n";
    const struct {
        const char* why;
        rlim_t limit;
        bool whole;
    } cases[] = {
        {.why = "the file is at the limit: nothing goes in",
         .limit = EARLIER.size(),
         .whole = false},
        {.why = "only the line's start would fit: nothing goes in",
         .limit = EARLIER.size() + 10,
         .whole = false},
        {.why = "all but the line feed would fit: nothing goes in",
         .limit = EARLIER.size() + LINE.size() - 1,
         .whole = false},
        {.why = "the line fits exactly", .limit = EARLIER.size() + LINE.size(), .whole = true},
        {.why = "no limit in the way", .limit = RLIM_INFINITY, .whole = true},
    };
    // Without the lock, nothing could be cut back: a line must not be
    // begun where it would not fit.
    for (const bool locked : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.why);
            SCOPED_TRACE(locked ? "with the lock" : "without the lock");
            const std::string path = log_holding(EARLIER);
            auto log = open_log(path, std::chrono::seconds(5));
            if (!locked)
                log = std::make_unique<LogFile>(open_log_file(path), fd_io::UniqueFd(),
                                                std::chrono::seconds(5));
            {
                const FileSizeLimit limit(c.limit);
                EXPECT_EQ(log->append(LINE).whole, c.whole);
            }
            EXPECT_EQ(content_of(path), std::string(EARLIER) + (c.whole ? std::string(LINE) : ""));
            // The next line, with room again, follows on a line of its own.
            const Appended next = log->append("next\n");
            EXPECT_TRUE(next.whole);
            EXPECT_TRUE(content_of(path).ends_with("\nnext\n"));
            EXPECT_EQ(next.under_lock, locked);
        }
    }
}

// A log some other writer left in the middle of a line gets a line feed
// before ours, which counts against the file-size limit like the rest.
TEST_F(AppendLine, ALineNeverGoesOnTheEndOfAnotherOne) {
    constexpr std::string_view LINE = "a line\n";
    const struct {
        const char* why;
        std::string_view earlier;
        rlim_t limit;
        std::string_view after;
    } cases[] = {
        {.why = "an empty log", .earlier = "", .limit = RLIM_INFINITY, .after = "a line\n"},
        {.why = "a log ending a line",
         .earlier = "whole\n",
         .limit = RLIM_INFINITY,
         .after = "whole\na line\n"},
        {.why = "a log ending inside a line",
         .earlier = "2025-03-01T10:2",
         .limit = RLIM_INFINITY,
         .after = "2025-03-01T10:2\na line\n"},
        {.why = "room for the line, not for the line feed before it",
         .earlier = "2025-03-01T10:2",
         .limit = 15 + LINE.size(),
         .after = "2025-03-01T10:2"},
        {.why = "room for both",
         .earlier = "2025-03-01T10:2",
         .limit = 15 + 1 + LINE.size(),
         .after = "2025-03-01T10:2\na line\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = log_holding(c.earlier);
        const auto log = open_log(path, std::chrono::seconds(5));
        {
            const FileSizeLimit limit(c.limit);
            EXPECT_EQ(log->append(LINE).whole, c.after.ends_with(LINE));
        }
        EXPECT_EQ(content_of(path), c.after);
    }
}

// Another open of the log, as another run or user has it.
fd_io::UniqueFd other_open(const std::string& path, int flags = O_WRONLY | O_APPEND) {
    return fd_io::UniqueFd(::open(path.c_str(), flags | O_CLOEXEC));
}

// A record lock of `fd`'s own open over the whole file, taken without waiting.
bool lock_whole_file(int fd, short type) {
    struct flock lock{.l_type = type, .l_whence = SEEK_SET, .l_start = 0, .l_len = 0, .l_pid = 0};
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

extern "C" void end_hung_test(int /*signal*/) {
    static constexpr char MESSAGE[] = "an append waited far longer than it should have\n";
    std::ignore = ::write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
    ::_exit(1);
}

// Ends the test program, saying why, should an append wait far longer than
// any wait the test allows it; no time is measured otherwise.
class HangGuard {
  public:
    // Cannot fail for SIGALRM; no other alarm is set meanwhile.
    explicit HangGuard(unsigned seconds) {
        const struct sigaction action = sys::plain_action(end_hung_test);
        std::ignore = ::sigaction(SIGALRM, &action, nullptr);
        std::ignore = ::alarm(seconds);
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
    ~HangGuard() { std::ignore = ::alarm(0); }
};

TEST_F(AppendLine, TheLockIsLetGoAfterEveryAppend) {
    constexpr std::string_view EARLIER = "earlier line\n";
    constexpr std::string_view LINE = "a line of some length\n";
    const struct {
        const char* why;
        rlim_t limit;
    } cases[] = {
        {.why = "a whole line", .limit = RLIM_INFINITY},
        {.why = "a line cut and cut back off again", .limit = EARLIER.size() + 5},
        {.why = "a line the file refused", .limit = EARLIER.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = log_holding(EARLIER);
        const auto log = open_log(path, std::chrono::seconds(5));
        Appended appended;
        {
            const FileSizeLimit limit(c.limit);
            appended = log->append(LINE);
        }
        EXPECT_TRUE(appended.under_lock);
        const fd_io::UniqueFd other = other_open(lock_of(path), O_WRONLY);
        ASSERT_TRUE(other);
        EXPECT_TRUE(lock_whole_file(other.get(), F_WRLCK)) << "the lock outlived the append";
        EXPECT_EQ(content_of(path).substr(0, EARLIER.size()), EARLIER);
    }
}

// Who else holds a lock on the log or its lock file, and what that costs a
// run. Once the first append has given the lock up, the holder lets go: a
// run that tried the lock again would then take it.
TEST_F(AppendLine, WhatSomeoneElsesLockCosts) {
    constexpr std::string_view EARLIER = "earlier line\n";
    constexpr std::string_view LINE = "a line the file takes only in part\n";
    constexpr short FLOCK = -1;  // F_RDLCK is 0
    const struct {
        const char* why;
        bool on_lock_file;  // or on the log
        short lock;         // F_WRLCK, F_RDLCK or FLOCK
        // A reader of the lock is never waited for; a writer is, once.
        std::chrono::milliseconds first_wait;
        bool given_up;
    } cases[] = {
        {.why = "another writer's lock, held past the wait: one wait, then none",
         .on_lock_file = true,
         .lock = F_WRLCK,
         .first_wait = std::chrono::milliseconds(50),
         .given_up = true},
        {.why = "a read lock on the lock file is not waited for",
         .on_lock_file = true,
         .lock = F_RDLCK,
         .first_wait = std::chrono::hours(1),
         .given_up = true},
        {.why = "a write lock on the log itself is not in the way",
         .on_lock_file = false,
         .lock = F_WRLCK,
         .first_wait = std::chrono::hours(1),
         .given_up = false},
        {.why = "a reader's read lock on the log is not in the way",
         .on_lock_file = false,
         .lock = F_RDLCK,
         .first_wait = std::chrono::hours(1),
         .given_up = false},
        {.why = "a reader's flock on the log is not in the way",
         .on_lock_file = false,
         .lock = FLOCK,
         .first_wait = std::chrono::hours(1),
         .given_up = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = log_holding(EARLIER);
        const auto log = open_log(path, c.first_wait);
        const std::string held = c.on_lock_file ? lock_of(path) : path;
        // Only root could read the lock file as a run leaves it; its owner
        // may make it so.
        ASSERT_TRUE(!(c.on_lock_file && c.lock == F_RDLCK) || ::chmod(held.c_str(), 0600) == 0);
        fd_io::UniqueFd holder = other_open(held, c.lock == F_WRLCK ? O_WRONLY : O_RDONLY);
        ASSERT_TRUE(holder);
        ASSERT_TRUE(c.lock == FLOCK ? ::flock(holder.get(), LOCK_EX | LOCK_NB) == 0
                                    : lock_whole_file(holder.get(), c.lock));

        const HangGuard guard(30);
        const Appended first = log->append("whole\n");
        EXPECT_TRUE(first.whole) << "the line goes in all the same";
        EXPECT_EQ(first.under_lock, !c.given_up);
        holder.reset();
        const Appended again = log->append("whole again\n");
        EXPECT_TRUE(again.whole);
        EXPECT_EQ(again.under_lock, !c.given_up);
        {
            const FileSizeLimit limit(EARLIER.size() + 6 + 12 + 10);
            EXPECT_FALSE(log->append(LINE).whole);
        }
        // With the lock or without it, a line that would not fit is not
        // begun.
        EXPECT_EQ(content_of(path), std::string(EARLIER) + "whole\nwhole again\n");
    }
}

// A writer that holds the lock and then lets it go to a read lock of its
// own, on the same open, is a reader from then on: the run waiting stops
// waiting at its next look, not at the end of its wait.
TEST_F(AppendLine, AWriterTurnedReaderIsWaitedForNoLonger) {
    const std::string path = log_holding("");
    const auto log = open_log(path, std::chrono::hours(1));
    // Only root could read the lock file as a run leaves it; its owner may
    // make it so.
    ASSERT_EQ(::chmod(lock_of(path).c_str(), 0600), 0);
    const fd_io::UniqueFd holder = other_open(lock_of(path), O_RDWR);
    ASSERT_TRUE(holder);
    // The first byte alone, so that the append gets in line (the second
    // byte) and waits for the first, and the wait can be seen.
    const auto lock_first_byte = [&](short type) {
        struct flock lock{
            .l_type = type, .l_whence = SEEK_SET, .l_start = 0, .l_len = 1, .l_pid = 0};
        return ::fcntl(holder.get(), F_OFD_SETLK, &lock) == 0;
    };
    ASSERT_TRUE(lock_first_byte(F_WRLCK));

    std::thread turn_reader([&] {
        const fd_io::UniqueFd other = other_open(lock_of(path), O_WRONLY);
        struct flock in_line{};
        do {
            // A sleep cut short only looks again sooner.
            std::ignore = ::usleep(1000);
            in_line = {
                .l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 1, .l_len = 1, .l_pid = 0};
        } while (::fcntl(other.get(), F_OFD_GETLK, &in_line) == 0 && in_line.l_type == F_UNLCK);
        EXPECT_TRUE(lock_first_byte(F_RDLCK));
    });
    Appended appended;
    {
        const HangGuard guard(30);
        appended = log->append("whole\n");
    }
    turn_reader.join();
    EXPECT_TRUE(appended.whole);
    EXPECT_FALSE(appended.under_lock);
    EXPECT_EQ(content_of(path), "whole\n");
}

// A caller may start us with its signals blocked, or none; the wait must end
// at its bound all the same, and leave the mask as it was and no signal of
// its own pending.
TEST_F(AppendLine, AWaitEndsOnTimeAndLeavesTheSignalsAsTheyWere) {
    sigset_t all_but_the_guards;
    // Neither can fail for a valid set and signal.
    std::ignore = sigfillset(&all_but_the_guards);
    std::ignore = sigdelset(&all_but_the_guards, SIGALRM);
    const sigset_t none = sys::signal_set({});
    const struct {
        const char* why;
        const sigset_t* mask;
    } cases[] = {
        {.why = "every signal blocked", .mask = &all_but_the_guards},
        {.why = "no signal blocked", .mask = &none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = log_holding("");
        const auto log = open_log(path, std::chrono::milliseconds(100));
        const fd_io::UniqueFd holder = other_open(lock_of(path), O_WRONLY);
        ASSERT_TRUE(holder);
        ASSERT_TRUE(lock_whole_file(holder.get(), F_WRLCK));

        sigset_t before;
        ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, c.mask, &before), 0);
        // Reading the mask and the pending set, and putting back the mask
        // just read, cannot fail.
        sigset_t set;
        std::ignore = ::pthread_sigmask(SIG_SETMASK, nullptr, &set);
        Appended appended;
        {
            const HangGuard guard(30);
            appended = log->append("whole\n");
        }
        sigset_t after;
        std::ignore = ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
        sigset_t pending;
        std::ignore = ::sigpending(&pending);
        std::ignore = ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

        EXPECT_TRUE(appended.whole);
        EXPECT_FALSE(appended.under_lock);
        for (int signal = 1; signal <= SIGRTMAX; ++signal) {
            SCOPED_TRACE(signal);
            EXPECT_EQ(sigismember(&after, signal), sigismember(&set, signal));
            EXPECT_FALSE(sigismember(&pending, signal)) << "a signal was left pending";
        }
    }
}

}  // namespace
}  // namespace pellwick::frontend
