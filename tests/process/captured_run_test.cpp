/*
 * Runs small shell scripts through run_captured and checks the two shapes of its result: an errno
 * when the program cannot be started or its status cannot be collected, otherwise a run with a
 * wait status and both outputs. The scripts live in dir_, which comes from the base fixture.
 * Statuses are compared as the text of describe_wait_status, so a failed check names the exit code
 * or signal. Two tests alter state of the whole process, the environment and the SIGCHLD
 * disposition, which would otherwise carry over into later tests.
 */
#include "process/captured_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "common/test_support.hpp"
#include "process/wait_status.hpp"

namespace pellwick::process {
namespace {

using namespace std::chrono_literals;
using testing::ChildHygiene;

class CapturedRunTest : public ChildHygiene {};

// A failed exec comes back as the error value, not as a run that ended with a status such as 127.
// For the bad interpreter ENOENT is about the path on the script's first line: the script itself
// exists and is executable.
TEST_F(CapturedRunTest, ProgramsThatCannotStartGiveTheirErrno) {
    const struct {
        std::string program;
        int error;
    } cases[] = {
        {.program = dir_.path("missing"), .error = ENOENT},
        {.program = dir_.write("not-executable", "#!/bin/sh\necho ran\n", 0644), .error = EACCES},
        {.program = dir_.path(""), .error = EACCES},  // the directory itself
        {.program = dir_.write("bad-interpreter", "#!/nonexistent/sh\n", 0755), .error = ENOENT},
    };
    for (const auto& c : cases) {
        const auto run = run_captured(c.program, {}, testing::TIME_LIMIT);
        ASSERT_FALSE(run.has_value()) << c.program;
        EXPECT_EQ(run.error(), c.error) << c.program;
    }
}

TEST_F(CapturedRunTest, FinishedRunsCarryStatusAndBothOutputsUnchanged) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Set in this process, not handed to run_captured: the environment case passes only if the
    // child inherits the caller's environment.
    ASSERT_EQ(setenv("PELLWICK_FAKE_MARK", "inherited value", 1), 0);

    const struct {
        std::string name;
        std::string body;
        // Each entry must reach the script as one argument that no shell has expanded or split:
        // "$HOME" and "*" print as they stand, and the empty string still prints as "[]".
        std::vector<std::string> args;
        std::string status;
        // May hold a zero byte, so the raw-bytes case gives its length of 6; built from the bare
        // literal, the string would end after "ab\xFF".
        std::string out;
        std::string err;
    } cases[] = {
        {.name = "exit-1",
         .body = "echo out; echo err >&2; exit 1",
         .args = {},
         .status = "exit status: 1",
         .out = "out\n",
         .err = "err\n"},
        {.name = "terminated",
         .body = "echo partial; kill -TERM $$; echo after",
         .args = {},
         .status = "signal: 15 (SIGTERM)",
         .out = "partial\n",
         .err = ""},
        {.name = "reads-stdin",
         .body = "if read line; then echo \"read:$line\"; else echo eof; fi",
         .args = {},
         .status = "exit status: 0",
         .out = "eof\n",
         .err = ""},
        {.name = "args",
         .body = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done",
         .args = {"two words", "$HOME", "a;b|c&&d `x`", "'q'\"", "*", "", "back\\slash", "-n",
                  "\n"},
         .status = "exit status: 0",
         .out =
             "[two words]\n[$HOME]\n[a;b|c&&d `x`]\n['q'\"]\n[*]\n[]\n[back\\slash]\n[-n]\n[\n]\n",
         .err = ""},
        {.name = "raw-bytes",
         .body = "printf 'ab\\377\\000cd'; printf '\\342\\202' >&2",
         .args = {},
         .status = "exit status: 0",
         .out = std::string("ab\xFF\0cd", 6),
         .err = "\xE2\x82"},
        {.name = "environment",
         .body = "printf %s \"$PELLWICK_FAKE_MARK\"; pwd >&2",
         .args = {},
         .status = "exit status: 0",
         .out = "inherited value",
         .err = std::string(cwd) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_captured(dir_.script(c.name, c.body), c.args, testing::TIME_LIMIT);
        ASSERT_TRUE(run.has_value()) << run.error();
        EXPECT_EQ(describe_wait_status(run->wait_status), c.status);
        // Only exit status 0 is success: both "exit status: 1" and "signal: 15 (SIGTERM)" must
        // give false.
        EXPECT_EQ(succeeded(*run), c.status == "exit status: 0");
        EXPECT_EQ(run->out, c.out);
        EXPECT_EQ(run->err, c.err);
    }
    std::ignore = unsetenv("PELLWICK_FAKE_MARK");
}

// The exec makes the sleep the child itself, so the kill at 500 ms hits it directly and no other
// process is left holding the pipes.
TEST_F(CapturedRunTest, ChildOverItsLimitEndsAsKilledWithWhatItWrote) {
    const auto run = run_captured(
        dir_.script("hangs", "echo partial; echo warning >&2; exec sleep 30"), {}, 500ms);
    // Running out of time is still a run with a value; the error side is not used for it.
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(describe_wait_status(run->wait_status), "signal: 9 (SIGKILL)");
    EXPECT_FALSE(succeeded(*run));
    EXPECT_EQ(run->out, "partial\n");
    EXPECT_EQ(run->err, "warning\n");
}

TEST_F(CapturedRunTest, FailureTextsTellWhenTheTimeLimitEndedTheRun) {
    const auto hung = run_captured(dir_.script("hangs", "echo why >&2; exec sleep 30"), {}, 1s);
    ASSERT_TRUE(hung.has_value()) << hung.error();
    EXPECT_EQ(hung->time_out_note, "timed out after 1s");
    // The note goes in front, joined by "; " when there is a text to join; an empty text gives the
    // note alone, without a trailing separator.
    EXPECT_EQ(with_time_out_note(*hung, "why\n"), "timed out after 1s; why\n");
    EXPECT_EQ(with_time_out_note(*hung, ""), "timed out after 1s");

    const auto failed = run_captured(dir_.script("fails", "echo why >&2; exit 1"), {}, 1s);
    ASSERT_TRUE(failed.has_value()) << failed.error();
    // A run that failed by itself has an empty note, and then the text passes through unchanged.
    EXPECT_EQ(failed->time_out_note, "");
    EXPECT_EQ(with_time_out_note(*failed, "why\n"), "why\n");
}

TEST_F(CapturedRunTest, StatusThatCannotBeCollectedIsAnError) {
    // With SIGCHLD ignored the kernel collects children itself.
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
    const auto run = run_captured(dir_.script("quick", "echo hi"), {}, testing::TIME_LIMIT);
    // Put back before the assertions, because a failing ASSERT leaves the function at once and
    // later tests would run with SIGCHLD still ignored.
    std::ignore = sigaction(SIGCHLD, &previous, nullptr);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), ECHILD);
}

}  // namespace
}  // namespace pellwick::process
