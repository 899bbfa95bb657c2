#include "process/close_on_exec.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>

#include "common/test_support.hpp"
#include "support/unique_fd.hpp"

namespace pellwick::process {
namespace {

using testing::TempDir;

bool close_on_exec(int fd) {
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// Descriptors as a library might leave them, without close-on-exec: one just
// above standard error's and one far above.
struct Strays {
    Strays() {
        low = fd_io::UniqueFd(open("/dev/null", O_RDONLY));
        high = fd_io::UniqueFd(fcntl(low.get(), F_DUPFD, 900));
    }
    fd_io::UniqueFd low;
    fd_io::UniqueFd high;
};

// Both ways, the one call where the kernel has it and the walk of the fd
// directory, mark every descriptor above 2 and leave 0, 1 and 2 as they were
// (a child must still get those).
TEST(CloseOnExec, MarksEveryDescriptorAboveStandardErrorOnly) {
    const struct {
        const char* way;
        std::expected<void, int> (*mark)(std::string_view);
    } cases[] = {
        {.way = "close_range or the walk", .mark = mark_above_standard_close_on_exec},
        {.way = "the walk", .mark = mark_listed_close_on_exec},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const Strays strays;
        ASSERT_TRUE(strays.low && strays.high);
        ASSERT_FALSE(close_on_exec(strays.low.get()));
        ASSERT_FALSE(close_on_exec(strays.high.get()));
        std::array<bool, 3> standard{};
        for (int fd = 0; fd < 3; ++fd)
            standard[fd] = close_on_exec(fd);

        const auto marked = c.mark("/proc/self/fd");
        ASSERT_TRUE(marked) << marked.error();
        EXPECT_TRUE(close_on_exec(strays.low.get()));
        EXPECT_TRUE(close_on_exec(strays.high.get()));
        for (int fd = 0; fd < 3; ++fd)
            EXPECT_EQ(close_on_exec(fd), standard[fd]) << "descriptor " << fd;
    }
}

// Where the listing cannot be had or trusted, the caller is told, so that it
// starts nothing; nothing is marked on the way.
TEST(CloseOnExec, WalkFailsClosedWithoutTheProcListing) {
    const TempDir dir;
    const std::string& not_procfs = dir.root();
    const struct {
        std::string fd_dir;
        int error;
    } cases[] = {
        {.fd_dir = "/nonexistent/fd", .error = ENOENT},
        {.fd_dir = not_procfs, .error = ENOTSUP},
        {.fd_dir = "/proc/self/status", .error = ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fd_dir);
        const Strays strays;
        ASSERT_TRUE(strays.low);
        const auto marked = mark_listed_close_on_exec(c.fd_dir);
        ASSERT_FALSE(marked);
        EXPECT_EQ(marked.error(), c.error);
        EXPECT_FALSE(close_on_exec(strays.low.get()));
    }
}

}  // namespace
}  // namespace pellwick::process
