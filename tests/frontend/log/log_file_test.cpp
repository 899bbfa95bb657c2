#include "frontend/log/log_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <tuple>

#include "common/test_support.hpp"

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
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir(dir.path("directory").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.path("fifo").c_str(), dir.path("to-fifo").c_str()), 0);
    dir.write("existing.log", "earlier\n");

    // A FIFO without a reader would hold a blocking open for ever.
    ::alarm(20);
    const struct {
        std::string path;
        bool opened;
    } cases[] = {
        {dir.path("fifo"), false},        {dir.path("to-fifo"), false},
        {dir.path("directory"), false},   {"/dev/null", false},
        {dir.path("missing.log"), true},  {dir.path("existing.log"), true},
        {dir.path("no/such/dir"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const fd_io::UniqueFd fd = open_log_file(c.path);
        EXPECT_EQ(static_cast<bool>(fd), c.opened);
        if (!fd) continue;
        const int flags = ::fcntl(fd.get(), F_GETFL);
        EXPECT_EQ(flags & (O_ACCMODE | O_APPEND | O_NONBLOCK), O_WRONLY | O_APPEND);
        EXPECT_TRUE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);
    }

    // With a reader waiting, the FIFO opens, and is still refused untouched.
    const fd_io::UniqueFd reader(
        ::open(dir.path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(open_log_file(dir.path("fifo")));
    char byte = 0;
    EXPECT_EQ(::read(reader.get(), &byte, 1), 0) << "something was written into the FIFO";
    ::alarm(0);
    EXPECT_EQ(content_of(dir.path("existing.log")), "earlier\n");
}

// Lowers this process's file-size limit, with SIGXFSZ ignored so that a write
// over it fails instead of ending the test, and puts both back afterwards.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &saved_action_);
        rlimit lowered = saved_limit_;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
        ::sigaction(SIGXFSZ, &saved_action_, nullptr);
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

    // The log at `path` as a run opens it, waiting `lock_wait` for its lock.
    static std::unique_ptr<LogFile> open_log(const std::string& path,
                                             std::chrono::milliseconds lock_wait) {
        fd_io::UniqueFd fd = open_log_file(path);
        EXPECT_TRUE(fd) << path;
        return std::make_unique<LogFile>(std::move(fd), lock_wait);
    }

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
        {"the file is at the limit: nothing goes in", EARLIER.size(), false},
        {"only the line's start fits: it is cut off again", EARLIER.size() + 10, false},
        {"all but the line feed fits: it is cut off again", EARLIER.size() + LINE.size() - 1,
         false},
        {"the line fits exactly", EARLIER.size() + LINE.size(), true},
        {"no limit in the way", RLIM_INFINITY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = log_holding(EARLIER);
        const auto log = open_log(path, std::chrono::seconds(5));
        {
            const FileSizeLimit limit(c.limit);
            EXPECT_EQ(log->append(LINE).whole, c.whole);
        }
        EXPECT_EQ(content_of(path), std::string(EARLIER) + (c.whole ? std::string(LINE) : ""));
        // The next line, with room again, follows on a line of its own.
        const Appended next = log->append("next\n");
        EXPECT_TRUE(next.whole);
        EXPECT_TRUE(content_of(path).ends_with("\nnext\n"));
        EXPECT_TRUE(next.under_lock);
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
    explicit HangGuard(unsigned seconds) {
        struct sigaction action{};
        action.sa_handler = end_hung_test;
        ::sigaction(SIGALRM, &action, nullptr);
        ::alarm(seconds);
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
    ~HangGuard() { ::alarm(0); }
};

TEST_F(AppendLine, TheLockIsLetGoAfterEveryAppend) {
    constexpr std::string_view EARLIER = "earlier line\n";
    constexpr std::string_view LINE = "a line of some length\n";
    const struct {
        const char* why;
        rlim_t limit;
    } cases[] = {
        {"a whole line", RLIM_INFINITY},
        {"a line cut and cut back off again", EARLIER.size() + 5},
        {"a line the file refused", EARLIER.size()},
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
        const fd_io::UniqueFd other = other_open(path);
        ASSERT_TRUE(other);
        EXPECT_TRUE(lock_whole_file(other.get(), F_WRLCK)) << "the lock outlived the append";
        EXPECT_EQ(content_of(path).substr(0, EARLIER.size()), EARLIER);
    }
}

// Who else holds a lock on the log, and what that costs a run. Once the
// first append has given the lock up, the holder lets go: a run that tried
// the lock again would then take it, and cut the part back.
TEST_F(AppendLine, WhatSomeoneElsesLockCosts) {
    constexpr std::string_view EARLIER = "earlier line\n";
    constexpr std::string_view LINE = "a line the file takes only in part\n";
    enum class Holder { writer, reader, reader_flock };
    const struct {
        const char* why;
        Holder holder;
        // A reader of the log is never waited for; a writer is, once.
        std::chrono::milliseconds first_wait;
        bool given_up;
    } cases[] = {
        {"another writer's write lock, held past the wait: one wait, then none", Holder::writer,
         std::chrono::milliseconds(50), true},
        {"a reader's read lock is not waited for", Holder::reader, std::chrono::hours(1), true},
        {"a reader's flock is not in the way", Holder::reader_flock, std::chrono::hours(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = log_holding(EARLIER);
        fd_io::UniqueFd holder =
            other_open(path, c.holder == Holder::writer ? O_WRONLY | O_APPEND : O_RDONLY);
        ASSERT_TRUE(holder);
        switch (c.holder) {
            case Holder::writer:
                ASSERT_TRUE(lock_whole_file(holder.get(), F_WRLCK));
                break;
            case Holder::reader:
                ASSERT_TRUE(lock_whole_file(holder.get(), F_RDLCK));
                break;
            case Holder::reader_flock:
                ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
                break;
        }
        const auto log = open_log(path, c.first_wait);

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
        // Without the lock another run may have appended after our part, so
        // the part a full file took stays rather than be cut back; with it,
        // the part is cut back.
        const std::string expected = std::string(EARLIER) + "whole\nwhole again\n" +
                                     (c.given_up ? std::string(LINE.substr(0, 10)) : "");
        EXPECT_EQ(content_of(path), expected);
    }
}

// A caller may start us with its signals blocked, or none; the wait must end
// at its bound all the same, and leave the mask as it was and no signal of
// its own pending.
TEST_F(AppendLine, AWaitEndsOnTimeAndLeavesTheSignalsAsTheyWere) {
    sigset_t all_but_the_guards;
    sigfillset(&all_but_the_guards);
    sigdelset(&all_but_the_guards, SIGALRM);
    sigset_t none;
    sigemptyset(&none);
    const struct {
        const char* why;
        const sigset_t* mask;
    } cases[] = {
        {"every signal blocked", &all_but_the_guards},
        {"no signal blocked", &none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = log_holding("");
        const fd_io::UniqueFd holder = other_open(path);
        ASSERT_TRUE(holder);
        ASSERT_TRUE(lock_whole_file(holder.get(), F_WRLCK));
        const auto log = open_log(path, std::chrono::milliseconds(100));

        sigset_t before;
        ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, c.mask, &before), 0);
        sigset_t set;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &set);
        Appended appended;
        {
            const HangGuard guard(30);
            appended = log->append("whole\n");
        }
        sigset_t after;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
        sigset_t pending;
        ::sigpending(&pending);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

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
