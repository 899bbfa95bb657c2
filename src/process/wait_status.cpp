/*
 * Turns the raw status that waitpid stores into a yes-or-no answer or into words for a message.
 * Both public functions take the status apart with the wait macros, and the wording for killed and
 * stopped children shares one helper that looks the signal up in a fixed table. Nothing here keeps
 * state.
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
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},
    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGSTKFLT, "SIGSTKFLT"},
    {SIGCHLD, "SIGCHLD"}, {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},
    {SIGTTIN, "SIGTTIN"}, {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"},
    {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},       {SIGSYS, "SIGSYS"},
};

std::string_view signal_name(int signal) {
    for (const SignalName& entry : SIGNAL_NAMES)
        if (entry.number == signal) return entry.name;
    // Empty for a number outside the table; signal_words then gives the number alone.
    return {};
}

// 9 gives "signal: 9 (SIGKILL)".
std::string signal_words(int signal) {
    std::string text = "signal: " + std::to_string(signal);
    if (const std::string_view name = signal_name(signal); !name.empty()) {
        text += " (";
        text += name;
        text += ')';
    }
    return text;
}

}  // namespace

// The first test is needed: a child killed by SIGKILL has status 9, whose exit-code bits are also
// zero.
bool exited_with_zero(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 256 gives "exit status: 1"; 139 (128 + 11) gives "signal: 11 (SIGSEGV) (core dumped)".
std::string describe_wait_status(int status) {
    if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        std::string text = signal_words(WTERMSIG(status));
        // The core flag has meaning only once WIFSIGNALED holds.
        if (WCOREDUMP(status)) text += " (core dumped)";
        return text;
    }
    // Only reachable for a status collected with WUNTRACED or WCONTINUED.
    if (WIFSTOPPED(status)) return "stopped (not terminated) " + signal_words(WSTOPSIG(status));
    if (WIFCONTINUED(status)) return "continued (WIFCONTINUED)";
    return "unrecognised wait status: " + std::to_string(status);
}

}  // namespace pellwick::process
