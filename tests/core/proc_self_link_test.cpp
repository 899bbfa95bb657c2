// The process's own directory is opened by the name /proc/self reads as, and
// must be a directory procfs lists under that name, not a link that leads to
// one. No kernel makes /proc/self read as a link's name, so this program
// replaces readlinkat for the code under test: every other name, and every
// call while no replacement is set, goes to the kernel unchanged. It is a
// program of its own so that no other test runs with the replacement.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "core/user_namespace.hpp"
#include "support/system_error.hpp"

namespace {
std::optional<std::string> self_reads_as;
}  // namespace

// The parameters are named as <unistd.h> names them.
extern "C" ssize_t readlinkat(int fd, const char* path, char* buf, size_t len) {
    if (self_reads_as && std::strcmp(path, "self") == 0) {
        const std::size_t length = std::min(len, self_reads_as->size());
        std::copy_n(self_reads_as->data(), length, buf);
        return static_cast<ssize_t>(length);
    }
    return ::syscall(SYS_readlinkat, fd, path, buf, len);
}

namespace pellwick::core {
namespace {

bool host_map_is_identity() {
    std::ifstream map("/proc/self/uid_map");
    const std::string text{std::istreambuf_iterator<char>(map), {}};
    return is_identity_uid_map(text);
}

// Sets what /proc/self reads as for one scope.
class SelfReadsAs {
  public:
    explicit SelfReadsAs(std::string target) { self_reads_as = std::move(target); }
    SelfReadsAs(const SelfReadsAs&) = delete;
    SelfReadsAs& operator=(const SelfReadsAs&) = delete;
    ~SelfReadsAs() { self_reads_as.reset(); }
};

TEST(InitialUserNamespace, OwnDirectoryReachedThroughALinkIsRefused) {
    if (!host_map_is_identity()) GTEST_SKIP() << "the tests themselves run inside a user namespace";
    {
        // The replacement itself changes nothing while it reads the truth.
        const SelfReadsAs self(std::to_string(::getpid()));
        const auto check = check_initial_user_namespace("/proc");
        EXPECT_TRUE(check.has_value()) << check.error();
    }
    // "thread-self" is a link in the proc root to this thread's own task
    // directory, which is on procfs, on the same mount, and holds the
    // identity map: followed, it would pass every other check.
    for (const EntryProof proof : {EntryProof::MountId, EntryProof::Listing}) {
        SCOPED_TRACE(proof == EntryProof::MountId ? "by mount id" : "by listing");
        const SelfReadsAs self("thread-self");
        const auto check = check_initial_user_namespace("/proc", proof);
        ASSERT_FALSE(check.has_value());
        EXPECT_EQ(check.error(), sys::error_text(ENOTDIR));
    }
}

}  // namespace
}  // namespace pellwick::core
