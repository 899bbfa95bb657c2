// Shows what old_kernel took away: each interface newer than Linux 4.18
// that the program or its C library uses, and whether this process still
// has it. Exits 0 only when every one is gone, so the old-kernel run fails
// its own set-up rather than pass on the newer kernel it runs on.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <tuple>

namespace {

// A system call the filter must answer ENOSYS, whatever its arguments.
bool removed(const char* name, long result) {
    const bool gone = result == -1 && errno == ENOSYS;
    std::ignore = printf("%s: %s\n", name, gone ? "ENOSYS" : "still there");
    return gone;
}

bool no_mount_id() {
    struct statx info{};
    const int result = statx(AT_FDCWD, "/", 0, STATX_BASIC_STATS | STATX_MNT_ID, &info);
    const bool gone = result == 0 && (info.stx_mask & STATX_MNT_ID) == 0 && info.stx_mnt_id == 0;
    std::ignore = printf("statx mount id: %s\n", result != 0 ? "statx failed"
                                                 : gone      ? "not reported"
                                                             : "reported");
    return gone;
}

}  // namespace

int main() {
    bool all = true;
    all &= removed("pidfd_open", syscall(SYS_pidfd_open, getpid(), 0U));
    all &= removed("pidfd_send_signal", syscall(SYS_pidfd_send_signal, -1, 0, nullptr, 0U));
    all &= removed("close_range", syscall(SYS_close_range, ~0U, ~0U, 0U));
    all &= removed("clone3", syscall(SYS_clone3, nullptr, std::size_t{0}));
    all &= removed("openat2", syscall(SYS_openat2, -1, nullptr, nullptr, std::size_t{0}));
    all &= removed("faccessat2", syscall(SYS_faccessat2, -1, "", 0, 0));
    all &= no_mount_id();
    return all ? 0 : 1;
}
