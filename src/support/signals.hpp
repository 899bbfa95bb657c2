#pragma once

#include <signal.h>

#include <initializer_list>
#include <span>

// Signal sets and actions, built one way. Both are async-signal-safe: a
// handler may build what it installs.
namespace pellwick::sys {

// The set of exactly `signals`.
[[nodiscard]] sigset_t signal_set(std::span<const int> signals);
[[nodiscard]] inline sigset_t signal_set(std::initializer_list<int> signals) {
    return signal_set(std::span(signals.begin(), signals.size()));
}

// The action that runs `handler` (or is SIG_DFL, or SIG_IGN) with no flags
// and no signal held back while it runs beyond the one it handles.
[[nodiscard]] struct sigaction plain_action(void (*handler)(int));

}  // namespace pellwick::sys
