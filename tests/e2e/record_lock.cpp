// Holds a POSIX record lock on the whole of a file, as any user who may open
// it can (one call of lockf or fcntl), until it is killed:
//   record_lock FILE read|write
// A read lock needs the file open for reading only; a write lock is taken
// through an open for reading and writing where that is allowed (turning it
// into a read lock needs both), else for writing only. Once the lock is held
// it writes "locked" to standard output. SIGUSR1 turns a write lock into a
// read lock on the same open, and then it writes "reader SECONDS" with the
// time, on the wall clock, by which the read lock was in place.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <tuple>

namespace {

volatile sig_atomic_t turn_reader = 0;

extern "C" void on_usr1(int /*signal*/) {
    turn_reader = 1;
}

bool lock_whole(int fd, short type) {
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return fcntl(fd, F_SETLK, &lock) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[2], "read") != 0 && strcmp(argv[2], "write") != 0)) {
        std::ignore = fprintf(stderr, "usage: record_lock FILE read|write\n");
        return 2;
    }
    const bool write_lock = strcmp(argv[2], "write") == 0;
    int fd = open(argv[1], (write_lock ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0 && write_lock) fd = open(argv[1], O_WRONLY | O_CLOEXEC);
    if (fd < 0 || !lock_whole(fd, write_lock ? F_WRLCK : F_RDLCK)) {
        perror(argv[1]);
        return 1;
    }
    struct sigaction action{};
    action.sa_handler = on_usr1;
    std::ignore = sigemptyset(&action.sa_mask);
    std::ignore = sigaction(SIGUSR1, &action, nullptr);
    // Held back outside the wait, so that one sent early is not missed.
    sigset_t usr1;
    std::ignore = sigemptyset(&usr1);
    std::ignore = sigaddset(&usr1, SIGUSR1);
    sigset_t waiting;
    std::ignore = sigprocmask(SIG_BLOCK, &usr1, &waiting);
    std::ignore = sigdelset(&waiting, SIGUSR1);
    std::ignore = printf("locked\n");
    std::ignore = fflush(stdout);
    for (;;) {
        while (turn_reader == 0)
            std::ignore = sigsuspend(&waiting);
        turn_reader = 0;
        if (!lock_whole(fd, F_RDLCK)) {
            perror("F_RDLCK");
            return 1;
        }
        timespec now{};
        std::ignore = clock_gettime(CLOCK_REALTIME, &now);
        std::ignore =
            printf("reader %lld.%06ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
        std::ignore = fflush(stdout);
    }
}
