/*
 * Runs open_regular_file over a table of paths and flags and compares the error or, where the file
 * opens, the flags left on its descriptor.
 */
#include "support/fd_io.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/test_support.hpp"

namespace pellwick::fd_io {
namespace {

using testing::TempDir;

// Only a regular file opens; a FIFO is refused at once rather than waited on
// for a peer, and the file that opens reads and writes blocking.
TEST(OpenRegularFile, OpensOnlyRegularFilesAndNeverWaits) {
    const TempDir dir;
    dir.write("file", "twelve bytes");
    // Nothing opens the other end, so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    // The two FIFO rows differ because a non-blocking open for reading succeeds without a peer,
    // leaving the file's type to refuse it, while one for writing fails with ENXIO. The path
    // holding a null byte is built with its length, as it would otherwise end at "a".
    const struct {
        std::string path;
        int flags;
        int error;  // 0: opens
    } cases[] = {
        {.path = dir.path("file"), .flags = O_RDONLY, .error = 0},
        {.path = dir.path("file"), .flags = O_WRONLY | O_APPEND, .error = 0},
        {.path = dir.path("new"), .flags = O_WRONLY | O_CREAT, .error = 0},
        {.path = dir.path("fifo"), .flags = O_RDONLY, .error = EINVAL},
        {.path = dir.path("fifo"), .flags = O_WRONLY, .error = ENXIO},  // no reader
        {.path = dir.root(), .flags = O_RDONLY, .error = EINVAL},
        {.path = "/dev/null", .flags = O_WRONLY, .error = EINVAL},
        {.path = dir.path("missing"), .flags = O_RDONLY, .error = ENOENT},
        {.path = std::string("a\0b", 3), .flags = O_RDONLY, .error = EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto file = open_regular_file(c.path, c.flags, 0600);
        if (c.error != 0) {
            ASSERT_FALSE(file);
            EXPECT_EQ(file.error(), c.error);
            continue;
        }
        ASSERT_TRUE(file) << file.error();
        const int status_flags = ::fcntl(file->fd.get(), F_GETFL);
        EXPECT_EQ(status_flags & O_NONBLOCK, 0);
        // No row asks for O_CLOEXEC, so the function has to add it itself.
        EXPECT_NE(::fcntl(file->fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    }
}

}  // namespace
}  // namespace pellwick::fd_io
