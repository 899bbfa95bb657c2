/*
 * Checks the words describe_wait_status gives for raw wait statuses, which are built with macros
 * so that no process has to run or crash.
 */
#include "process/wait_status.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

namespace pellwick::process {
namespace {

TEST(DescribeWaitStatus, WordsExitsAndSignals) {
    // W_EXITCODE puts the exit code in the high byte and the signal in the low bits, so exit 1 is
    // 0x0100; WCOREFLAG is a separate bit set beside the signal. SIGRTMIN need not be a
    // compile-time constant, so the last row computes its expected text.
    const struct {
        int status;
        std::string words;
    } cases[] = {
        {W_EXITCODE(0, 0), "exit status: 0"},
        {W_EXITCODE(1, 0), "exit status: 1"},
        {W_EXITCODE(255, 0), "exit status: 255"},
        {W_EXITCODE(0, SIGKILL), "signal: 9 (SIGKILL)"},
        {W_EXITCODE(0, SIGTERM), "signal: 15 (SIGTERM)"},
        {W_EXITCODE(0, SIGPIPE), "signal: 13 (SIGPIPE)"},
        {W_EXITCODE(0, SIGSEGV) | WCOREFLAG, "signal: 11 (SIGSEGV) (core dumped)"},
        {W_EXITCODE(0, SIGABRT) | WCOREFLAG, "signal: 6 (SIGABRT) (core dumped)"},
        // A real-time signal has no conventional name.
        {W_EXITCODE(0, SIGRTMIN + 6), "signal: " + std::to_string(SIGRTMIN + 6)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_wait_status(c.status), c.words) << c.status;
}

}  // namespace
}  // namespace pellwick::process
