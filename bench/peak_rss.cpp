// Runs a command and prints its peak RSS in KiB on standard output; the
// command's own output is thrown away. Exits 0 only when the command did.
//
// A process started by posix_spawn or fork counts the peak of the process
// that started it as its own until it execs, so a command started by the
// timing runner reports the runner's peak whenever that is the larger. This
// program is linked statically and does almost nothing, so that the peak it
// hands on stays far below any program measured.
// Usage: peak_rss COMMAND...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: peak_rss COMMAND...\n", stderr);
        return 2;
    }
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) ::_exit(127);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return 1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}
