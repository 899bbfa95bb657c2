// Stand-in for a runtime that forks from a thread other than its first: a
// chain of processes, each forked from the second thread of the one before,
// whose threads all stay. The last one makes the file BUILT, and every one
// then sleeps until it is killed.
//   thread_fork_chain LENGTH BUILT
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <tuple>

namespace {

long left = 0;
const char* built = nullptr;

[[noreturn]] void sleep_for_good() {
    for (;;)
        std::ignore = pause();
}

// Run by a process's second thread: forks the next process of the chain,
// which goes on from a second thread of its own.
extern "C" void* fork_next(void* /*unused*/) {
    if (left == 0) {
        const int fd = open(built, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) std::ignore = close(fd);
        sleep_for_good();
    }
    if (fork() == 0) {
        // The child's only thread is this one, its first: the chain goes on
        // from a second.
        --left;
        pthread_t next;
        if (pthread_create(&next, nullptr, fork_next, nullptr) != 0) _exit(1);
    }
    sleep_for_good();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::ignore = fprintf(stderr, "usage: thread_fork_chain LENGTH BUILT\n");
        return 2;
    }
    left = atol(argv[1]);
    built = argv[2];
    pthread_t second;
    if (pthread_create(&second, nullptr, fork_next, nullptr) != 0) return 1;
    sleep_for_good();
}
