// Runs a command as it would run on Linux 4.18, the oldest kernel the
// program is released for: every system call added after that kernel
// answers ENOSYS, and statx, through the preloaded library given first,
// never reports a mount id. Both reach every process the command starts.
// Usage: old_kernel STATX_LIBRARY COMMAND [ARG...]
// Exits 77 (a skip) where the filter cannot be set up here.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int SKIP = 77;

// The first system call number after Linux 4.18's last (rseq). From here on
// the numbers are shared by the 64-bit architectures below.
constexpr std::uint32_t FIRST_AFTER_4_18 = 424;
#if defined(__x86_64__)
constexpr std::uint32_t NATIVE_ARCH = AUDIT_ARCH_X86_64;
// The x32 calls, which 4.18 had but this program never makes.
constexpr std::uint32_t X32_BIT = 0x40000000;
#elif defined(__aarch64__)
constexpr std::uint32_t NATIVE_ARCH = AUDIT_ARCH_AARCH64;
constexpr std::uint32_t X32_BIT = 0;
#else
#define OLD_KERNEL_UNSUPPORTED
#endif

#ifndef OLD_KERNEL_UNSUPPORTED
// What the program or its C library would call, were it there.
static_assert(SYS_pidfd_send_signal >= FIRST_AFTER_4_18 && SYS_pidfd_open >= FIRST_AFTER_4_18 &&
              SYS_clone3 >= FIRST_AFTER_4_18 && SYS_close_range >= FIRST_AFTER_4_18 &&
              SYS_openat2 >= FIRST_AFTER_4_18 && SYS_faccessat2 >= FIRST_AFTER_4_18);
static_assert(SYS_rseq < FIRST_AFTER_4_18 && SYS_statx < FIRST_AFTER_4_18);

constexpr std::uint32_t ENOSYS_RETURN = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);

sock_filter statement(std::uint16_t code, std::uint32_t k) {
    return sock_filter{.code = code, .jt = 0, .jf = 0, .k = k};
}
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf) {
    return sock_filter{.code = code, .jt = jt, .jf = jf, .k = k};
}

bool install_filter() {
    const std::array program{
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 1, 0),
        statement(BPF_RET | BPF_K, ENOSYS_RETURN),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jump(BPF_JMP | BPF_JSET | BPF_K, X32_BIT, 2, 0),
        jump(BPF_JMP | BPF_JGE | BPF_K, FIRST_AFTER_4_18, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_RET | BPF_K, ENOSYS_RETURN),
    };
    const sock_fprog fprog{.len = static_cast<unsigned short>(program.size()),
                           .filter = const_cast<sock_filter*>(program.data())};
    // Without no_new_privs, which would keep set-user-ID programs the tests
    // install from gaining their owner's rights: root may do that.
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0U, &fprog) == 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: old_kernel STATX_LIBRARY COMMAND [ARG...]\n", stderr);
        return 2;
    }
#ifdef OLD_KERNEL_UNSUPPORTED
    fputs("skipped: the old-kernel filter knows only x86-64 and AArch64 system calls\n", stderr);
    return SKIP;
#else
    if (access(argv[1], R_OK) != 0) {
        perror(argv[1]);
        return 2;
    }
    if (setenv("LD_PRELOAD", argv[1], 1) != 0 || setenv("PELLWICK_E2E_OLD_KERNEL", "1", 1) != 0) {
        perror("setenv");
        return 2;
    }
    if (!install_filter()) {
        fprintf(stderr, "skipped: no seccomp filter here (%s)\n", strerror(errno));
        return SKIP;
    }
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    return 127;
#endif
}
