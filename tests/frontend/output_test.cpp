#include "frontend/output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <tuple>

namespace pellwick::frontend {
namespace {

// Puts `fd` in the place of standard output, for a death test's child.
void stdout_becomes(int fd) {
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) != STDOUT_FILENO) std::_Exit(90);
}

constexpr const char* BAD_DESCRIPTOR =
    "^morvane-pellwick: failed printing to stdout: Bad file descriptor \\(os error 9\\)\n$";

// Only a standard output that was closed at start counts as written, also
// where it could only be held by a handle that refuses writes.
TEST(WriteOutcomeLine, OnlyAClosedStandardOutputCountsAsWritten) {
    EXPECT_EXIT(
        {
            stdout_becomes(::open("/", O_PATH | O_CLOEXEC));
            std::_Exit(write_outcome_line({.line = "{}", .exit_status = 0}, true));
        },
        ::testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(
        {
            stdout_becomes(::open("/", O_PATH | O_CLOEXEC));
            std::_Exit(write_outcome_line({.line = "plain", .exit_status = 255}, true));
        },
        ::testing::ExitedWithCode(255), "^$");
    EXPECT_EXIT(
        {
            stdout_becomes(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            std::_Exit(write_outcome_line({.line = "{}", .exit_status = 0}, false));
        },
        ::testing::ExitedWithCode(101), BAD_DESCRIPTOR);
    EXPECT_EXIT(
        {
            stdout_becomes(::open("/", O_PATH | O_CLOEXEC));
            std::_Exit(write_outcome_line({.line = "{}", .exit_status = 0}, false));
        },
        ::testing::ExitedWithCode(101), BAD_DESCRIPTOR);
}

// A closed standard output is reopened on the null device, and remembered.
TEST(ReserveStandardDescriptors, ReopensAndRemembersTheClosedOnes) {
    const struct {
        int closed_fd;
        int status;  // the closed flags as bits: in 1, out 2, err 4
    } cases[] = {{.closed_fd = -1, .status = 0},
                 {.closed_fd = STDIN_FILENO, .status = 1},
                 {.closed_fd = STDOUT_FILENO, .status = 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed_fd);
        EXPECT_EXIT(
            {
                // Whatever the test runner was given, start from three open ones.
                for (int fd = 0; fd <= 2; ++fd) {
                    if (::fcntl(fd, F_GETFD) >= 0) continue;
                    const int null_device = ::open("/dev/null", O_RDWR);
                    if (null_device < 0 || ::dup2(null_device, fd) != fd) std::_Exit(90);
                }
                // Open just above: its close cannot fail.
                if (c.closed_fd >= 0) std::ignore = ::close(c.closed_fd);
                const ClosedAtStart closed = reserve_standard_descriptors();
                const int mode = ::fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE;
                if (::write(STDOUT_FILENO, "", 0) != 0 || mode == O_RDONLY) std::_Exit(91);
                std::_Exit((closed.in ? 1 : 0) | (closed.out ? 2 : 0) | (closed.err ? 4 : 0));
            },
            ::testing::ExitedWithCode(c.status), "");
    }
}

}  // namespace
}  // namespace pellwick::frontend
