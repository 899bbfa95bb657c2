/*
 * Checks that open_dir_stream takes over the descriptor it is given, both when it makes a stream
 * and when it fails. Each case notes the descriptor's number before moving it in, since the number
 * is all that is left to ask the kernel about afterwards.
 */
#include "support/dir_stream.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/test_support.hpp"

namespace pellwick::fd_io {
namespace {

using testing::TempDir;

// F_GETFD fails on a number that is not open. The kernel hands out freed numbers again, so this is
// only meaningful while nothing else opens a file in between.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) >= 0;
}

// The stream reads the directory and, from then on, owns its descriptor;
// where no stream can be made the descriptor is closed all the same.
TEST(OpenDirStream, OwnsTheDescriptorWhateverTheOutcome) {
    const TempDir dir;
    dir.write("a", "");
    dir.write("b", "");
    const struct {
        const char* why;
        std::string path;
        int flags;
        int error;  // 0: a stream is made
    } cases[] = {
        {.why = "a directory", .path = dir.root(), .flags = O_RDONLY | O_DIRECTORY, .error = 0},
        {.why = "a regular file", .path = dir.path("a"), .flags = O_RDONLY, .error = ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UniqueFd fd(::open(c.path.c_str(), c.flags | O_CLOEXEC));
        ASSERT_TRUE(fd);
        const int number = fd.get();
        {
            const auto stream = open_dir_stream(std::move(fd));
            if (c.error != 0) {
                ASSERT_FALSE(stream);
                // The failed result is still alive here, so the close cannot be owed to its
                // destructor.
                EXPECT_EQ(stream.error(), c.error);
                EXPECT_FALSE(is_open(number)) << "the descriptor was left open";
                continue;
            }
            ASSERT_TRUE(stream) << stream.error();
            // readdir promises no order, hence a set.
            std::set<std::string> names;
            while (const dirent* entry = ::readdir(stream->get()))
                names.insert(entry->d_name);
            EXPECT_EQ(names, (std::set<std::string>{".", "..", "a", "b"}));
            EXPECT_TRUE(is_open(number));
        }
        EXPECT_FALSE(is_open(number)) << "the stream left its descriptor open";
    }
}

}  // namespace
}  // namespace pellwick::fd_io
