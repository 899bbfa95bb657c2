// Runs a command as it would run on Linux 4.18, the oldest kernel the
// program is released for: every system call added after that kernel
// answers ENOSYS, and statx, through the preloaded library given first,
// never reports a mount id. Both reach every process the command starts.
// The library is preloaded from a copy every account can read, since the
// command's processes run as other users too, and the build tree may sit
// where only its owner can reach (a home directory, a mktemp -d).
// Usage: old_kernel STATX_LIBRARY COMMAND [ARG...]
// Exits 77 (a skip) where the filter cannot be set up here, else as the
// command did.
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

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

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) std::ignore = close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

bool copy_all(int from, int to) {
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += put;
        }
    }
}

// The library copied into a directory of its own that every account may
// search, removed with this object. In /tmp rather than $TMPDIR, which is
// often private to its user (pam_tmpdir): the very thing the copy avoids.
// mkdtemp's fresh directory, in a sticky /tmp, is ours alone to change.
class SharedCopy {
  public:
    SharedCopy() = default;
    SharedCopy(const SharedCopy&) = delete;
    SharedCopy& operator=(const SharedCopy&) = delete;
    ~SharedCopy() {
        if (!file_.empty() && unlink(file_.c_str()) != 0) perror(file_.c_str());
        if (!dir_.empty() && rmdir(dir_.c_str()) != 0) perror(dir_.c_str());
    }

    // False, with the reason printed, when any step fails; what was made
    // is removed all the same.
    bool make(const char* library) {
        const Fd source(open(library, O_RDONLY | O_CLOEXEC));
        if (!source.valid()) return failed(library);
        char dir_template[] = "/tmp/old-kernel.XXXXXX";
        if (mkdtemp(dir_template) == nullptr) return failed("mkdtemp /tmp/old-kernel.XXXXXX");
        dir_ = dir_template;
        const Fd dir(open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid() || fchmod(dir.get(), 0755) != 0) return failed(dir_.c_str());
        const std::string path = library;
        const std::string name = path.substr(path.find_last_of('/') + 1);
        const Fd target(openat(dir.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target.valid()) return failed((dir_ + "/" + name).c_str());
        file_ = dir_ + "/" + name;
        // fchmod, as the mode given to openat passes through the umask.
        if (fchmod(target.get(), 0644) != 0 || !copy_all(source.get(), target.get()))
            return failed(file_.c_str());
        return true;
    }
    const std::string& file() const { return file_; }

  private:
    static bool failed(const char* what) {
        perror(what);
        return false;
    }
    std::string dir_;
    std::string file_;
};

volatile sig_atomic_t child_pid = 0;

extern "C" void pass_on(int signal) {
    const int saved = errno;
    if (child_pid > 0) std::ignore = kill(child_pid, signal);
    errno = saved;
}

// Runs the command in a child under the filter; its wait status, or -1.
// The signals this process could die of before it waits are held until
// it can handle them. As system() does, it ignores the keyboard's, which
// reach the command as well, and passes on those sent to it alone, so that
// it outlives the command and removes the copy.
int run_filtered(char** command) {
    sigset_t held;
    sigset_t before;
    std::ignore = sigemptyset(&held);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        std::ignore = sigaddset(&held, signal);
    std::ignore = sigprocmask(SIG_BLOCK, &held, &before);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return -1;
    }
    if (pid == 0) {
        std::ignore = sigprocmask(SIG_SETMASK, &before, nullptr);
        if (!install_filter()) {
            std::ignore =
                fprintf(stderr, "skipped: no seccomp filter here (%s)\n", strerror(errno));
            _exit(SKIP);
        }
        std::ignore = execvp(command[0], command);
        perror(command[0]);
        _exit(127);
    }
    child_pid = pid;
    struct sigaction forward{};
    forward.sa_handler = pass_on;
    forward.sa_flags = SA_RESTART;
    std::ignore = sigemptyset(&forward.sa_mask);
    std::ignore = sigaction(SIGHUP, &forward, nullptr);
    std::ignore = sigaction(SIGTERM, &forward, nullptr);
    std::ignore = std::signal(SIGINT, SIG_IGN);
    std::ignore = std::signal(SIGQUIT, SIG_IGN);
    std::ignore = sigprocmask(SIG_SETMASK, &before, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            perror("waitpid");
            return -1;
        }
    return status;
}

// Ends as the command did: with its exit status, or killed by the same
// signal (without a core dump of this process), so that ctest reports the
// command's death; 128 + the signal where that signal does not kill.
int end_as(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    const int signal = WTERMSIG(status);
    const rlimit no_core{.rlim_cur = 0, .rlim_max = 0};
    std::ignore = setrlimit(RLIMIT_CORE, &no_core);
    std::ignore = std::signal(signal, SIG_DFL);
    std::ignore = raise(signal);
    return 128 + signal;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::ignore = fputs("usage: old_kernel STATX_LIBRARY COMMAND [ARG...]\n", stderr);
        return 2;
    }
#ifdef OLD_KERNEL_UNSUPPORTED
    fputs("skipped: the old-kernel filter knows only x86-64 and AArch64 system calls\n", stderr);
    return SKIP;
#else
    if (setenv("PELLWICK_E2E_OLD_KERNEL", "1", 1) != 0) {
        perror("setenv");
        return 2;
    }
    int status = -1;
    {
        SharedCopy library;
        if (!library.make(argv[1])) return 2;
        if (setenv("LD_PRELOAD", library.file().c_str(), 1) != 0) {
            perror("setenv");
            return 2;
        }
        status = run_filtered(argv + 2);
    }
    return status < 0 ? 2 : end_as(status);
#endif
}
