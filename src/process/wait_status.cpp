/*
 * Turns the raw status that waitpid stores into a yes-or-no answer on success and into one line of
 * text for people to read. The text is built by testing the status kind by kind; signal numbers,
 * from a kill or a stop alike, go through one helper that adds the name from a fixed table.
 * Nothing here keeps state or makes a system call.
 */
#include "process/wait_status.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <string_view>

namespace pellwick::process {
namespace {

struct SignalName {
    int number;
    std::string_view name;
};

// The standard signals; real-time ones have no conventional name.
constexpr SignalName SIGNAL_NAMES[] = {
    {.number = SIGHUP, .name = "SIGHUP"},   {.number = SIGINT, .name = "SIGINT"},
    {.number = SIGQUIT, .name = "SIGQUIT"}, {.number = SIGILL, .name = "SIGILL"},
    {.number = SIGTRAP, .name = "SIGTRAP"}, {.number = SIGABRT, .name = "SIGABRT"},
    {.number = SIGBUS, .name = "SIGBUS"},   {.number = SIGFPE, .name = "SIGFPE"},
    {.number = SIGKILL, .name = "SIGKILL"}, {.number = SIGUSR1, .name = "SIGUSR1"},
    {.number = SIGSEGV, .name = "SIGSEGV"}, {.number = SIGUSR2, .name = "SIGUSR2"},
    {.number = SIGPIPE, .name = "SIGPIPE"}, {.number = SIGALRM, .name = "SIGALRM"},
    {.number = SIGTERM, .name = "SIGTERM"}, {.number = SIGSTKFLT, .name = "SIGSTKFLT"},
    {.number = SIGCHLD, .name = "SIGCHLD"}, {.number = SIGCONT, .name = "SIGCONT"},
    {.number = SIGSTOP, .name = "SIGSTOP"}, {.number = SIGTSTP, .name = "SIGTSTP"},
    {.number = SIGTTIN, .name = "SIGTTIN"}, {.number = SIGTTOU, .name = "SIGTTOU"},
    {.number = SIGURG, .name = "SIGURG"},   {.number = SIGXCPU, .name = "SIGXCPU"},
    {.number = SIGXFSZ, .name = "SIGXFSZ"}, {.number = SIGVTALRM, .name = "SIGVTALRM"},
    {.number = SIGPROF, .name = "SIGPROF"}, {.number = SIGWINCH, .name = "SIGWINCH"},
    {.number = SIGIO, .name = "SIGIO"},     {.number = SIGPWR, .name = "SIGPWR"},
    {.number = SIGSYS, .name = "SIGSYS"},
};

// Empty for a number not in the table, which callers must allow for. The view points at a string
// literal, so it stays valid.
std::string_view signal_name(int signal) {
    for (const SignalName& entry : SIGNAL_NAMES)
        if (entry.number == signal) return entry.name;
    return {};
}

std::string signal_words(int signal) {
    std::string text = "signal: " + std::to_string(signal);
    // Signal 9 gives "signal: 9 (SIGKILL)"; real-time signal 40, which has no entry, gives just
    // "signal: 40".
    if (const std::string_view name = signal_name(signal); !name.empty()) {
        text += " (";
        text += name;
        text += ')';
    }
    return text;
}

}  // namespace

// The exit code means something only after WIFEXITED: a child killed by SIGKILL has status 9 on
// Linux, whose exit-code bits are 0 too.
bool exited_with_zero(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string describe_wait_status(int status) {
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        std::string text = signal_words(WTERMSIG(status));
        // On Linux, 139 is 128 (core dumped) + 11, so "signal: 11 (SIGSEGV) (core dumped)".
        if (WCOREDUMP(status)) text += " (core dumped)";
        return text;
    }
    // Only reachable for a status collected with WUNTRACED or WCONTINUED.
    if (WIFSTOPPED(status)) return "stopped (not terminated) " + signal_words(WSTOPSIG(status));
    if (WIFCONTINUED(status)) return "continued (WIFCONTINUED)";
    return "unrecognised wait status: " + std::to_string(status);
}

}  // namespace pellwick::process
