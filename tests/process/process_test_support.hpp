#pragma once

// What the descendants and stop-signal tests share: a forked copy of this
// process to run the program's part in, and a script that leaves
// descendants behind.

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/test_support.hpp"
#include "process/wait_status.hpp"

namespace pellwick::process {

// A copy of this process that runs `body` and ends with its result; the
// test collects it.
inline pid_t in_fork(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// How the forked copy `run` ended, in words.
inline std::string how_it_ended(pid_t run) {
    int status = 0;
    if (waitpid(run, &status, 0) != run) return "not collected";
    return describe_wait_status(status);
}

// The pids a script wrote to `file`, one a line.
inline std::vector<pid_t> pids_in(const std::string& file) {
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (pid_t pid = 0; in >> pid;)
        pids.push_back(pid);
    return pids;
}

// A script that leaves a child in the background, one in a session of its
// own (setsid), a grandchild under a shell of its own and one that ignores
// SIGTERM, writing their pids to "$1", then does `tail`.
inline constexpr std::size_t DESCENDANTS_LEFT = 5;
inline std::string leaves_descendants(const testing::TempDir& dir, const std::string& name,
                                      const std::string& tail) {
    return dir.script(name,
                      "sleep 300 & echo $! >> \"$1\"\n"
                      "setsid sleep 300 & echo $! >> \"$1\"\n"
                      "sh -c 'sleep 300 & echo $! >> \"$1\"; wait' sh \"$1\" & echo $! >> \"$1\"\n"
                      "sh -c \"trap '' TERM; exec sleep 300\" & echo $! >> \"$1\"\n"
                      "while [ $(wc -l < \"$1\") -lt 5 ]; do sleep 0.01; done\n" +
                          tail);
}

// Whether `pid` is gone entirely: neither running nor waiting to be
// collected.
inline bool gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace pellwick::process
