/*
 * Checks the two helpers that build signal sets and actions, reading every set back signal by
 * signal so that an extra member is noticed as well as a lacking one.
 */
#include "support/signals.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace pellwick::sys {
namespace {

// Every signal outside the set, real-time ones included, is out of it.
void expect_exactly(const sigset_t& set, const std::set<int>& signals) {
    // Signal numbers start at 1. sigismember can also answer -1, which the comparison with 1
    // counts as not in the set.
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(sigismember(&set, signal) == 1, signals.contains(signal));
    }
}

TEST(SignalSet, HoldsExactlyTheSignalsNamed) {
    const std::set<int> cases[] = {{}, {SIGPIPE}, {SIGTERM, SIGINT, SIGHUP}, {SIGRTMIN, SIGRTMAX}};
    for (const auto& signals : cases) {
        SCOPED_TRACE(signals.size());
        const std::vector<int> listed(signals.begin(), signals.end());
        expect_exactly(signal_set(listed), signals);
    }
    // The loop passes a vector; a braced list must be accepted as well.
    expect_exactly(signal_set({SIGXFSZ, SIGCHLD}), {SIGXFSZ, SIGCHLD});
}

// Only its address is compared; it is not called here.
extern "C" void handle_nothing(int /*signal*/) {}

TEST(PlainAction, RunsTheHandlerWithNoFlagsAndNoSignalHeldBack) {
    const struct {
        const char* why;
        void (*handler)(int);
    } cases[] = {
        {.why = "the default", .handler = SIG_DFL},
        {.why = "ignored", .handler = SIG_IGN},
        {.why = "a handler", .handler = handle_nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const struct sigaction action = plain_action(c.handler);
        EXPECT_EQ(action.sa_handler, c.handler);
        // No flags also means no SA_RESTART, so a blocking call that the handler interrupts can
        // fail with EINTR.
        EXPECT_EQ(action.sa_flags, 0);
        expect_exactly(action.sa_mask, {});
    }
}

}  // namespace
}  // namespace pellwick::sys
