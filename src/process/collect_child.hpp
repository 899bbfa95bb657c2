#pragma once

#include <sys/types.h>

namespace pellwick::process {

// waitpid, resumed when a signal interrupts it: the one way this program
// collects a child (`pid` -1 for any). Async-signal-safe.
[[nodiscard]] pid_t collect_child(pid_t pid, int* status, int options);

}  // namespace pellwick::process
