#pragma once

// What the unit tests share: a temporary directory for files and fake
// outside programs, reading a file back, and the checks that a test left no
// descriptor and no child behind.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>

namespace pellwick::testing {

// The time limit tests give outside programs that are meant to answer; a
// test of the limit itself passes its own.
inline constexpr std::chrono::milliseconds TIME_LIMIT = std::chrono::seconds(30);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
  public:
    TempDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pellwick-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed: " << errno;
            return;
        }
        root_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        if (root_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    bool ok() const { return !root_.empty(); }
    // The directory itself.
    const std::string& root() const { return root_; }
    std::string path(std::string_view name) const { return root_ + "/" + std::string(name); }

    std::string write(std::string_view name, std::string_view content, mode_t mode = 0644) const {
        const std::string file = path(name);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        EXPECT_GE(fd, 0) << file;
        if (fd >= 0) {
            std::size_t done = 0;
            while (done < content.size()) {
                const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
                if (n <= 0) {
                    ADD_FAILURE() << "write failed: " << file;
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
            // A mode not set, or a close that fails, shows in the test
            // that uses the file.
            std::ignore = ::fchmod(fd, mode);
            std::ignore = ::close(fd);
        }
        return file;
    }

    // An executable shell script with `body` after the interpreter line.
    std::string script(std::string_view name, std::string_view body) const {
        return write(name, "#!/bin/sh\n" + std::string(body), 0755);
    }

  private:
    std::string root_;
};

// The whole content of a file, or "" when it cannot be read.
inline std::string read_file(const std::string& path) {
    const std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The descriptors this process has open, to catch one left open by the code
// under test. The listing's own descriptor is counted every time alike.
inline std::set<std::string> open_descriptors() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        names.insert(entry.path().filename().string());
    return names;
}

// True when this process has no child left, collected or not.
inline bool no_children_left() {
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Every test of a suite on this fixture ends with no descriptor more than it
// started with and no child, zombie or running, left behind.
class ChildHygiene : public ::testing::Test {
  protected:
    void SetUp() override { before_ = open_descriptors(); }
    void TearDown() override {
        EXPECT_EQ(open_descriptors(), before_) << "descriptor leaked";
        EXPECT_TRUE(no_children_left()) << "child left behind";
    }

    TempDir dir_;

  private:
    std::set<std::string> before_;
};

// Kills, at the end of a test, a background process a fake left running and
// recorded in `pid_file`.
class BackgroundReaper {
  public:
    explicit BackgroundReaper(std::string pid_file) : pid_file_(std::move(pid_file)) {}
    BackgroundReaper(const BackgroundReaper&) = delete;
    BackgroundReaper& operator=(const BackgroundReaper&) = delete;
    ~BackgroundReaper() {
        // Best effort: one already gone needs nothing.
        if (const pid_t pid = recorded(); pid > 1) std::ignore = ::kill(pid, SIGKILL);
    }

    // The background process is still running.
    bool alive() const {
        const pid_t pid = recorded();
        return pid > 1 && ::kill(pid, 0) == 0;
    }

  private:
    pid_t recorded() const {
        std::ifstream in(pid_file_);
        pid_t pid = 0;
        return in >> pid ? pid : 0;
    }

    std::string pid_file_;
};

}  // namespace pellwick::testing
