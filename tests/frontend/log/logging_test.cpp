/*
 * Runs init_logging against real files and checks what reaches the log and stderr. The returned
 * Installed object keeps the log active: events sent while it lives go to the file, and once it is
 * gone the descriptor is closed and later events are dropped. The tests therefore hold it in an
 * inner scope and look at the finished file after that scope ends. A second install while one is
 * active ends the process, so runs must follow one another.
 */
#include "frontend/log/logging.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/test_support.hpp"
#include "support/log.hpp"

namespace pellwick::frontend {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::TempDir;

// Where a test's log has its lock.
std::string lock_for(const std::string& log) {
    return log + ".lock";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class Logging : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(temp_.ok()); }

    // Must stay declared before dir_, whose initializer calls root() on it.
    TempDir temp_;
    const fs::path dir_ = temp_.root();
};

// Sends this process's stderr to a file for the lifetime of the object.
class CapturedStderr {
  public:
    // What is not captured is missing from the file the test reads back.
    explicit CapturedStderr(const fs::path& file) : saved_(::dup(STDERR_FILENO)) {
        // O_TRUNC clears what an earlier case left in the same file. If the open fails, stderr
        // stays where it was.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        std::ignore = ::dup2(fd, STDERR_FILENO);
        std::ignore = ::close(fd);
    }
    ~CapturedStderr() {
        std::ignore = ::dup2(saved_, STDERR_FILENO);
        std::ignore = ::close(saved_);
    }

  private:
    int saved_;
};

// The descriptor of this process that is open on `path`, or -1.
int open_descriptor_for(const fs::path& path) {
    // Link text is compared exactly, so `path` must be absolute and free of symlinks to be found.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A link that cannot be read yields an empty path here instead of throwing.
        if (fs::read_symlink(entry.path(), error) == path)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

TEST_F(Logging, CreatesTheFileWithModeReducedByUmask) {
    // The expected mode is 0666 & ~mask: for 027 that leaves 0640.
    const std::pair<mode_t, mode_t> cases[] = {{022, 0644}, {0, 0666}, {077, 0600}, {027, 0640}};
    for (const auto& [mask, mode] : cases) {
        SCOPED_TRACE(mask);
        // A new file for each mask, because an existing one would keep its old mode.
        const fs::path path = dir_ / ("mode-" + std::to_string(mask) + ".log");
        {
            // The umask belongs to the whole process, so it is put back before the assertions,
            // which can leave the test early.
            const mode_t previous = ::umask(mask);
            const log::Installed logging =
                init_logging({.log = path.string(), .lock = lock_for(path.string())}, nullptr);
            // The mask it replaces is the test's own, just set.
            std::ignore = ::umask(previous);

            const int fd = open_descriptor_for(path);
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
            const int flags = ::fcntl(fd, F_GETFL);
            EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
            EXPECT_TRUE(flags & O_APPEND);
        }

        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(info.st_size, 0);
        EXPECT_EQ(open_descriptor_for(path), -1) << "the log stays open after its run";
    }
}

TEST_F(Logging, AppendsOneLinePerEventAfterExistingContent) {
    const fs::path path = dir_ / "app.log";
    {
        // The temporary stream closes at the end of this statement, so its text is in the file
        // before the log opens.
        std::ofstream(path) << "earlier run\n";
    }

    {
        const log::Installed logging =
            init_logging({.log = path.string(), .lock = lock_for(path.string())}, nullptr);
        log::info("processing request", {log::uint("uid", 1000), log::text("username", "bo\"b\n")});
        log::error("query failed",
                   {log::display("error", "No such file or directory (os error 2)")});
    }
    {
        const log::Installed logging =
            init_logging({.log = path.string(), .lock = lock_for(path.string())}, nullptr);
        log::info("second run");
    }
    // No log is installed here, so this event must not add a fifth line.
    log::info("after every run");

    const auto lines = lines_of(read_file(path));
    ASSERT_EQ(lines.size(), 4u) << read_file(path);
    EXPECT_EQ(lines[0], "earlier run");
    // Events carry the real clock time, so only its shape can be checked.
    const std::string time = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)";
    const std::string expected[] = {
        time + R"(  INFO processing request uid=1000 username="bo\\"b\\n")",
        time + R"( ERROR query failed error=No such file or directory \(os error 2\))",
        time + "  INFO second run",
    };
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(expected[i]))) << lines[i + 1];
}

TEST_F(Logging, FilterFromTheEnvironmentValueDecidesWhatIsWritten) {
    struct Case {
        const char* env;
        std::string messages;
    };
    const Case cases[] = {
        {.env = nullptr, .messages = "info,warn,error"},
        {.env = "debug", .messages = "debug,info,warn,error"},
        {.env = "error", .messages = "error"},
        {.env = "morvane_pellwick=warn", .messages = "warn,error"},
        {.env = "inf", .messages = "info,warn,error"},
        {.env = "", .messages = ""},
        {.env = "off", .messages = ""},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env == nullptr ? "(unset)" : c.env);
        const fs::path path = dir_ / ("filter-" + std::to_string(run++) + ".log");
        {
            const log::Installed logging =
                init_logging({.log = path.string(), .lock = lock_for(path.string())}, c.env);
            log::emit(log::Level::Trace, "trace");
            log::emit(log::Level::Debug, "debug");
            log::emit(log::Level::Info, "info");
            log::emit(log::Level::Warn, "warn");
            log::emit(log::Level::Error, "error");
        }

        std::string messages;
        for (const std::string& line : lines_of(read_file(path))) {
            if (!messages.empty()) messages += ',';
            // The messages are single words with no fields after them, so the text after the last
            // space is the message.
            messages += line.substr(line.rfind(' ') + 1);
        }
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(Logging, UnopenableLogIsSilentAndHarmless) {
    {
        std::ofstream(dir_ / "plain-file") << "x";
    }
    // Neither parent can hold a file: one does not exist and the other is a regular file. The
    // trace filter lets the events below through, so it is not what keeps them silent.
    const fs::path cases[] = {dir_ / "missing" / "app.log", dir_ / "plain-file" / "app.log"};
    for (const fs::path& path : cases) {
        SCOPED_TRACE(path);
        const fs::path err = dir_ / "stderr";
        {
            // Declared before the log, so it is destroyed after it and also catches output from
            // the log's shutdown.
            const CapturedStderr capture(err);
            const log::Installed logging =
                init_logging({.log = path.string(), .lock = lock_for(path.string())}, "trace");
            log::info("processing request", {log::uint("uid", 1000)});
            log::error("failed", {log::text("reason", "x")});
        }
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(read_file(err), "");
    }
}

TEST_F(Logging, FailedWritesLoseTheEventSilently) {
    // /dev/full can be opened but fails writes for lack of space, so this reaches failures after a
    // successful open. The lock goes in the test's own directory instead of beside the device.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const fs::path err = dir_ / "stderr";
    {
        const CapturedStderr capture(err);
        const log::Installed logging =
            init_logging({.log = "/dev/full", .lock = (dir_ / "full.lock").string()}, nullptr);
        log::info("first");
        log::error("second");
    }
    EXPECT_EQ(read_file(err), "");
}

TEST_F(Logging, SecondInstallStopsTheProcessWithAMessage) {
    const fs::path path = dir_ / "twice.log";
    // The block runs in a child process, so neither its installs nor its death touch this one.
    // `first` has to be alive for the second call to fail, and the pattern is matched against the
    // child's stderr.
    EXPECT_DEATH(
        {
            const log::Installed first =
                init_logging({.log = path.string(), .lock = lock_for(path.string())}, nullptr);
            const log::Installed second =
                init_logging({.log = path.string(), .lock = lock_for(path.string())}, nullptr);
        },
        "^failed to set global default subscriber");
}

}  // namespace
}  // namespace pellwick::frontend
