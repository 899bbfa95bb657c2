// The floor a run is measured against: starts the very child runs the program
// makes for one request, capturing their output the same way, and nothing
// else. Usage:
//   launcher feature HELPER
//   launcher query HELPER UID
//   launcher query-with-lookups HELPER UID
//   launcher set HELPER ENTRY_PROGRAM NAME MARKER_DIR MARKER_PATH
//   launcher set-with-lookup HELPER ENTRY_PROGRAM UID NAME MARKER_DIR MARKER_PATH
// The -with- forms also look the account up as a request cannot help doing,
// where the program does: a query finds the name by uid, then the home
// directory by that name; a set finds both by uid, in one lookup. Against
// them, a large account database no longer hides what the program costs.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs `argv` with standard output and error on pipes, reads both to their
// end and collects the child. True when it exited with status 0.
bool run(std::vector<std::string> argv, bool null_input) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (null_input)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> args;
    for (std::string& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);

    std::array<pollfd, 2> fds{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
    std::array<char, 65536> buffer;
    std::string captured;
    int open = error == 0 ? 2 : 0;
    while (open > 0 && ::poll(fds.data(), fds.size(), -1) >= 0) {
        for (pollfd& p : fds) {
            if (p.fd < 0 || p.revents == 0) continue;
            const ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
            if (n > 0) {
                captured.append(buffer.data(), static_cast<std::size_t>(n));
            } else {
                p.fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    return error == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The account of `uid`, and then, when `then_by_name`, the account of its
// name, as the C library finds them. True when each is found.
bool look_up_account(const std::string& uid, bool then_by_name) {
    std::array<char, 4096> buffer;
    passwd record{};
    passwd* found = nullptr;
    const auto id = static_cast<uid_t>(std::strtoul(uid.c_str(), nullptr, 10));
    if (::getpwuid_r(id, &record, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return false;
    if (!then_by_name) return true;
    const std::string name = record.pw_name;
    found = nullptr;
    return ::getpwnam_r(name.c_str(), &record, buffer.data(), buffer.size(), &found) == 0 &&
           found != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 2 && a[0] == "feature")
        return run({a[1], "panel-feature", "ZUN"}, false) ? 0 : 1;
    if (a.size() == 3 && (a[0] == "query" || a[0] == "query-with-lookups")) {
        const bool lookups = a[0] == "query-with-lookups";
        const bool ok = run({a[1], "panel-feature", "ZUN"}, false) &&
                        (!lookups || look_up_account(a[2], true)) &&
                        run({a[1], "user-info-sys", a[2]}, true) && run({a[1], "admins"}, true);
        return ok ? 0 : 1;
    }
    // set-with-lookup is set with the uid before the name, looked up after the
    // feature check.
    std::string lookup_uid;
    if (a.size() == 7 && a[0] == "set-with-lookup") {
        lookup_uid = a[3];
        a.erase(a.begin() + 3);
        a[0] = "set";
    }
    if (a.size() == 6 && a[0] == "set") {
        const bool ok = run({a[1], "panel-feature", "ZUN"}, false) &&
                        (lookup_uid.empty() || look_up_account(lookup_uid, false)) &&
                        run({a[2], a[3], "mkdir", "-p", a[4]}, true) &&
                        run({a[2], a[3], "touch", a[5]}, true);
        return ok ? 0 : 1;
    }
    std::fputs(
        "usage: launcher feature HELPER\n"
        "       launcher query HELPER UID\n"
        "       launcher query-with-lookups HELPER UID\n"
        "       launcher set HELPER ENTRY_PROGRAM NAME MARKER_DIR MARKER_PATH\n"
        "       launcher set-with-lookup HELPER ENTRY_PROGRAM UID NAME MARKER_DIR MARKER_PATH\n",
        stderr);
    return 2;
}
