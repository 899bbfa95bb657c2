/*
 * Repeats waitpid while a signal interrupts it; a WNOHANG zero or any other error returns at once.
 */
#include "process/collect_child.hpp"

#include <errno.h>
#include <sys/wait.h>

namespace pellwick::process {

pid_t collect_child(pid_t pid, int* status, int options) {
    pid_t result = 0;
    do {
        result = ::waitpid(pid, status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace pellwick::process
