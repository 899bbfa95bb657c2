#include "support/signals.hpp"

#include <tuple>

namespace pellwick::sys {

sigset_t signal_set(std::span<const int> signals) {
    sigset_t set;
    // Neither can fail for a valid set and a valid signal number, which
    // every caller names.
    std::ignore = ::sigemptyset(&set);
    for (const int signal : signals)
        std::ignore = ::sigaddset(&set, signal);
    return set;
}

struct sigaction plain_action(void (*handler)(int)) {
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_mask = signal_set({});
    return action;
}

}  // namespace pellwick::sys
