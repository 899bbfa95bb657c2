/*
 * Checks the words that describe_wait_status gives for a raw wait status, using statuses built by
 * macro so that no process has to be run or killed.
 */
#include "process/wait_status.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

namespace pellwick::process {
namespace {

TEST(DescribeWaitStatus, WordsExitsAndSignals) {
    const struct {
        // W_EXITCODE puts the exit code in the second byte and the signal in the low bits, so exit
        // 255 is 0xFF00. WCOREFLAG, 0x80, is or-ed in for a core dump: SIGSEGV, 11, then becomes
        // 0x8B.
        int status;
        std::string words;
    } cases[] = {
        {.status = W_EXITCODE(0, 0), .words = "exit status: 0"},
        {.status = W_EXITCODE(1, 0), .words = "exit status: 1"},
        {.status = W_EXITCODE(255, 0), .words = "exit status: 255"},
        {.status = W_EXITCODE(0, SIGKILL), .words = "signal: 9 (SIGKILL)"},
        {.status = W_EXITCODE(0, SIGTERM), .words = "signal: 15 (SIGTERM)"},
        {.status = W_EXITCODE(0, SIGPIPE), .words = "signal: 13 (SIGPIPE)"},
        {.status = W_EXITCODE(0, SIGSEGV) | WCOREFLAG,
         .words = "signal: 11 (SIGSEGV) (core dumped)"},
        {.status = W_EXITCODE(0, SIGABRT) | WCOREFLAG,
         .words = "signal: 6 (SIGABRT) (core dumped)"},
        // A real-time signal has no conventional name.
        {.status = W_EXITCODE(0, SIGRTMIN + 6), .words = "signal: " + std::to_string(SIGRTMIN + 6)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_wait_status(c.status), c.words) << c.status;
}

}  // namespace
}  // namespace pellwick::process
