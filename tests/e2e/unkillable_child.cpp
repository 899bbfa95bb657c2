// Stand-in for an outside program installed set-user-ID root that makes
// itself fully root (real, effective and saved user ids) and then never
// ends: a user's run cannot kill it. The end-to-end tests install it on the
// simulated server only, and kill it themselves afterwards.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <tuple>

namespace {

constexpr const char* PID_FILE = "/var/log/pids/unkillable";

}  // namespace

int main() {
    if (setuid(0) != 0) {
        perror("setuid");
        return 1;
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    const int fd = open(PID_FILE, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) {
        perror(PID_FILE);
        return 1;
    }
    std::ignore = close(fd);
    static constexpr char NOTE[] = "entering\n";
    if (write(STDERR_FILENO, NOTE, sizeof NOTE - 1) < 0) return 1;
    for (;;)
        std::ignore = pause();
}
