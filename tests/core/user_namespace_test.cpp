#include "core/user_namespace.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>

#include "common/test_support.hpp"
#include "support/system_error.hpp"

namespace pellwick::core {
namespace {

using testing::open_descriptors;
using testing::TempDir;

struct MapCase {
    std::string text;
    bool identity;
};

TEST(IdentityUidMap, OnlyTheOneFullRangeIdentityLinePasses) {
    const MapCase cases[] = {
        // As the kernel writes it: right-aligned columns.
        {.text = "         0          0 4294967295\n", .identity = true},
        {.text = "0 0 4294967295", .identity = true},
        {.text = "0\t0\t4294967295\n", .identity = true},
        {.text = " \t0    0 \t 4294967295 \t\n", .identity = true},
        {.text = "0 0 4294967295\r\n", .identity = true},
        {.text = "0 0 4294967295\n\n   \n\t\n", .identity = true},
        {.text = "\n\n0 0 4294967295\n", .identity = true},
        {.text = "0 0 4294967295\r\n\r\n", .identity = true},
        // Unicode white space separates fields like ASCII white space does.
        {.text = "0\u00a00\u20034294967295\n", .identity = true},
        {.text = "", .identity = false},
        {.text = "\n \n", .identity = false},
        {.text = "0 0 4294967295\n1000 1000 1\n", .identity = false},
        {.text = "0 0 4294967295\n0 0 4294967295\n", .identity = false},
        {.text = "0 0 1\n", .identity = false},
        {.text = "0 100000 65536\n", .identity = false},
        {.text = "00 0 4294967295\n", .identity = false},
        {.text = "0 00 4294967295\n", .identity = false},
        {.text = "+0 0 4294967295\n", .identity = false},
        {.text = "0 0 +4294967295\n", .identity = false},
        {.text = "0 0 4294967296\n", .identity = false},
        {.text = "0 0 04294967295\n", .identity = false},
        {.text = "0 0\n", .identity = false},
        {.text = "0 0 4294967295 0\n", .identity = false},
        {.text = "0 0 4294967295 x\n", .identity = false},
        {.text = "0,0,4294967295\n", .identity = false},
        {.text = "0 0 4294967295\xff\n", .identity = false},
        {.text = "\xff\n0 0 4294967295\n", .identity = false},
        // A carriage return alone does not end a line.
        {.text = "0 0 4294967295\r1 1 1\n", .identity = false},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(is_identity_uid_map(c.text), c.identity);
    }
}

bool host_map_is_identity() {
    std::ifstream map("/proc/self/uid_map");
    const std::string text{std::istreambuf_iterator<char>(map), {}};
    return is_identity_uid_map(text);
}

TEST(InitialUserNamespace, TrueOnThisHost) {
    if (!host_map_is_identity()) GTEST_SKIP() << "the tests themselves run inside a user namespace";
    const auto fds = open_descriptors();
    const auto check = check_initial_user_namespace("/proc");
    EXPECT_TRUE(check.has_value()) << check.error();
    EXPECT_TRUE(in_initial_user_namespace("/proc"));
    EXPECT_TRUE(in_initial_user_namespace("/proc/"));
    const auto listed = check_initial_user_namespace("/proc", EntryProof::Listing);
    EXPECT_TRUE(listed.has_value()) << listed.error();
    EXPECT_TRUE(in_initial_user_namespace("/proc/", EntryProof::Listing));
    EXPECT_EQ(open_descriptors(), fds);
}

TEST(InitialUserNamespace, FalseWhenTheRootIsNotTheProcFilesystem) {
    const TempDir temp;
    ASSERT_TRUE(temp.ok());
    // Looks like a proc tree with an identity map, but lives on another file system.
    const std::string fake = temp.root() + "/proc";
    ASSERT_EQ(::mkdir(fake.c_str(), 0755), 0);
    ASSERT_EQ(::symlink("4711", (fake + "/self").c_str()), 0);
    ASSERT_EQ(::mkdir((fake + "/4711").c_str(), 0755), 0);
    std::ofstream(fake + "/4711/uid_map") << "         0          0 4294967295\n";
    const std::string file = temp.root() + "/file";
    std::ofstream(file) << "x";

    struct RootCase {
        std::string root;
        std::string reason;
    };
    const RootCase cases[] = {
        {.root = fake, .reason = "/proc is not on procfs"},
        {.root = temp.root() + "/missing", .reason = sys::error_text(ENOENT)},
        {.root = file, .reason = sys::error_text(ENOTDIR)},
        {.root = "", .reason = sys::error_text(ENOENT)},
        {.root = std::string("/proc\0/x", 8), .reason = "name contains NUL"},
    };
    const auto fds = open_descriptors();
    for (const EntryProof proof : {EntryProof::MountId, EntryProof::Listing}) {
        for (const RootCase& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.root));
            EXPECT_FALSE(in_initial_user_namespace(c.root, proof));
            const auto check = check_initial_user_namespace(c.root, proof);
            ASSERT_FALSE(check.has_value());
            EXPECT_EQ(check.error(), c.reason);
        }
    }
    EXPECT_EQ(open_descriptors(), fds);
}

// Runs `body` in a forked child and returns what it reports. The child may
// change its namespaces without touching this process. A body reports
// "skip: why" when the system does not let it set up the situation.
std::string run_in_child(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "skip: pipe failed";
    const pid_t pid = ::fork();
    // Closing a pipe end just made cannot fail in a way that matters here.
    if (pid < 0) {
        std::ignore = ::close(pipe_fds[0]);
        std::ignore = ::close(pipe_fds[1]);
        return "skip: fork failed";
    }
    if (pid == 0) {
        std::ignore = ::close(pipe_fds[0]);
        const std::string report = body();
        std::size_t written = 0;
        while (written < report.size()) {
            const ssize_t n =
                ::write(pipe_fds[1], report.data() + written, report.size() - written);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    std::ignore = ::close(pipe_fds[1]);
    std::string report;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], chunk, sizeof chunk)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(chunk, static_cast<std::size_t>(n));
    }
    std::ignore = ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + report;
    return report;
}

// A way through the check: the proof it is asked for and a system call this
// process is refused, as a container runtime's seccomp filter refuses it.
struct Way {
    std::string name;
    EntryProof proof;
    std::optional<long> refused_call;
    int refused_with;
};

// Every way must give the same answers. Where statx is refused, the mount ids
// are unknown and the listing with fstat decides; where directories cannot be
// read, only the mount ids can decide, and they must.
const Way WAYS[] = {
    {.name = "by mount id",
     .proof = EntryProof::MountId,
     .refused_call = std::nullopt,
     .refused_with = 0},
    {.name = "by listing",
     .proof = EntryProof::Listing,
     .refused_call = std::nullopt,
     .refused_with = 0},
    {.name = "statx refused with EPERM",
     .proof = EntryProof::MountId,
     .refused_call = SYS_statx,
     .refused_with = EPERM},
    {.name = "statx refused with ENOSYS",
     .proof = EntryProof::MountId,
     .refused_call = SYS_statx,
     .refused_with = ENOSYS},
    {.name = "statx refused with EINVAL",
     .proof = EntryProof::MountId,
     .refused_call = SYS_statx,
     .refused_with = EINVAL},
    {.name = "by mount id, directory reads failing",
     .proof = EntryProof::MountId,
     .refused_call = SYS_getdents64,
     .refused_with = EIO},
};

// Makes one system call fail with `errnum` for the rest of this process.
// Irreversible: for forked children only.
std::optional<std::string> refuse_call(long call, int errnum) {
    sock_filter filter[] = {
        {.code = BPF_LD | BPF_W | BPF_ABS, .jt = 0, .jf = 0, .k = offsetof(seccomp_data, nr)},
        {.code = BPF_JMP | BPF_JEQ | BPF_K, .jt = 0, .jf = 1, .k = static_cast<__u32>(call)},
        {.code = BPF_RET | BPF_K,
         .jt = 0,
         .jf = 0,
         .k = SECCOMP_RET_ERRNO | (static_cast<__u32>(errnum) & SECCOMP_RET_DATA)},
        {.code = BPF_RET | BPF_K, .jt = 0, .jf = 0, .k = SECCOMP_RET_ALLOW},
    };
    sock_fprog program{.len = static_cast<unsigned short>(std::size(filter)), .filter = filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        return "skip: cannot install a seccomp filter (" + sys::error_text(errno) + ")";
    }
    return std::nullopt;
}

std::string check_report(EntryProof proof = EntryProof::MountId) {
    const auto check = check_initial_user_namespace("/proc", proof);
    return check ? std::string("initial") : check.error();
}

// The check's report, run the given way in a process of its own.
std::string check_report(const Way& way) {
    if (way.refused_call) {
        if (auto skip = refuse_call(*way.refused_call, way.refused_with)) return *skip;
    }
    return check_report(way.proof);
}

bool kernel_reports_mount_ids() {
    struct statx info{};
    return ::statx(AT_FDCWD, "/proc", 0, STATX_MNT_ID, &info) == 0 &&
           (info.stx_mask & STATX_MNT_ID) != 0;
}

// Only the mount ids can pass when directories cannot be read.
bool runs_here(const Way& way) {
    return way.refused_call != SYS_getdents64 || kernel_reports_mount_ids();
}

TEST(InitialUserNamespace, TrueOnThisHostEveryWay) {
    if (!host_map_is_identity()) GTEST_SKIP() << "the tests themselves run inside a user namespace";
    for (const Way& way : WAYS) {
        SCOPED_TRACE(way.name);
        if (!runs_here(way)) continue;
        const std::string report = run_in_child([&] { return check_report(way); });
        if (report.starts_with("skip: ")) GTEST_SKIP() << report.substr(6);
        EXPECT_EQ(report, "initial");
    }
}

// The listing cannot pass without reading the directory: a listing that
// fails reads as "not listed", never as listed.
TEST(InitialUserNamespace, ListingThatCannotBeReadIsFalse) {
    const std::string report = run_in_child([] {
        return check_report({.name = "by listing",
                             .proof = EntryProof::Listing,
                             .refused_call = SYS_getdents64,
                             .refused_with = EIO});
    });
    if (report.starts_with("skip: ")) GTEST_SKIP() << report.substr(6);
    EXPECT_EQ(report, "/proc/self is not the directory procfs lists");
}

TEST(InitialUserNamespace, FalseInsideAUserNamespace) {
    for (const Way& way : WAYS) {
        SCOPED_TRACE(way.name);
        if (!runs_here(way)) continue;
        const std::string report = run_in_child([&] {
            const uid_t outer = ::geteuid();
            if (::unshare(CLONE_NEWUSER) != 0) {
                return "skip: user namespaces are not permitted here (" + sys::error_text(errno) +
                       ")";
            }
            // As `unshare --map-root-user` does: uid 0 inside is our uid outside.
            const std::string map = "0 " + std::to_string(outer) + " 1\n";
            const int fd = ::open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
            const bool written =
                fd >= 0 && ::write(fd, map.data(), map.size()) == static_cast<ssize_t>(map.size());
            // Written already, or refused: the close changes neither.
            if (fd >= 0) std::ignore = ::close(fd);
            if (!written) return "skip: cannot write the uid map (" + sys::error_text(errno) + ")";
            if (way.refused_call) {
                if (auto skip = refuse_call(*way.refused_call, way.refused_with)) return *skip;
            }
            const bool answer = in_initial_user_namespace("/proc", way.proof);
            return (answer ? "true: " : "false: ") + check_report(way.proof);
        });
        if (report.starts_with("skip: ")) GTEST_SKIP() << report.substr(6);
        EXPECT_EQ(report, "false: uid_map is not the identity mapping");
    }
}

// Substitutes an entry of the child's own proc tree with a bind mount, in a
// private mount namespace so that nothing outside the child sees it, and
// checks the given way.
std::string check_with_bind_mount(const Way& way, const std::string& source,
                                  const std::string& target) {
    return run_in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0)
            return "skip: cannot make a mount namespace (" + sys::error_text(errno) + ")";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "skip: cannot make mounts private (" + sys::error_text(errno) + ")";
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return "skip: cannot bind-mount " + source + " on " + target + " (" +
                   sys::error_text(errno) + ")";
        }
        return check_report(way);
    });
}

TEST(InitialUserNamespace, FalseWhenAnEntryIsSubstituted) {
    if (!host_map_is_identity()) GTEST_SKIP() << "the tests themselves run inside a user namespace";
    const TempDir temp;
    ASSERT_TRUE(temp.ok());
    const std::string map_copy = temp.root() + "/uid_map";
    std::ofstream(map_copy) << "         0          0 4294967295\n";
    const std::string pid_dir_copy = temp.root() + "/pid";
    ASSERT_EQ(::mkdir(pid_dir_copy.c_str(), 0755), 0);
    std::ofstream(pid_dir_copy + "/uid_map") << "         0          0 4294967295\n";

    struct SubstituteCase {
        std::string source;
        std::string target;
        std::string reason;
    };
    // Each substitute holds the identity map, so only the handle checks can
    // tell it from the real entry.
    const SubstituteCase cases[] = {
        {.source = map_copy,
         .target = "/proc/self/uid_map",
         .reason = "/proc/self/uid_map is not on procfs"},
        {.source = "/proc/1/uid_map",
         .target = "/proc/self/uid_map",
         .reason = "/proc/self/uid_map is not the inode procfs lists"},
        {.source = pid_dir_copy, .target = "/proc/self", .reason = "/proc/self is not on procfs"},
        {.source = "/proc/1",
         .target = "/proc/self",
         .reason = "/proc/self is not the directory procfs lists"},
    };
    for (const Way& way : WAYS) {
        if (!runs_here(way)) continue;
        for (const SubstituteCase& c : cases) {
            SCOPED_TRACE(way.name + ": " + c.source + " on " + c.target);
            const std::string report = check_with_bind_mount(way, c.source, c.target);
            if (report.starts_with("skip: ")) GTEST_SKIP() << report.substr(6);
            EXPECT_EQ(report, c.reason);
        }
    }
}

}  // namespace
}  // namespace pellwick::core
