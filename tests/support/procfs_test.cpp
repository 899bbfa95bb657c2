/*
 * Checks is_on_procfs on descriptors opened under /proc and in a temporary directory, then on an
 * invalid one.
 */
#include "support/procfs.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "common/test_support.hpp"
#include "support/unique_fd.hpp"

namespace pellwick::fd_io {
namespace {

using testing::TempDir;

TEST(IsOnProcfs, AsTheKernelReportsTheFileSystem) {
    const TempDir dir;
    const struct {
        std::string path;
        bool on_procfs;
    } cases[] = {
        {.path = "/proc", .on_procfs = true},
        {.path = "/proc/self/fd", .on_procfs = true},
        {.path = dir.root(), .on_procfs = false},
        {.path = dir.write("file", "x"), .on_procfs = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const UniqueFd fd(::open(c.path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        const auto on_procfs = is_on_procfs(fd.get());
        // This asks only whether the call worked; a successful result can still hold false, which
        // the next check reads.
        ASSERT_TRUE(on_procfs) << on_procfs.error();
        EXPECT_EQ(*on_procfs, c.on_procfs);
    }
    // No open descriptor is negative, so this must come back as an error and not as a plain "no".
    const auto closed = is_on_procfs(-1);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), EBADF);
}

}  // namespace
}  // namespace pellwick::fd_io
