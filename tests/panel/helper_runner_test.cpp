#include "panel/helper_runner.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <expected>
#include <string>
#include <tuple>
#include <vector>

#include "common/test_support.hpp"
#include "support/utf8.hpp"

namespace pellwick::panel {
namespace {

using namespace std::chrono_literals;
using testing::BackgroundReaper;

using Result = std::expected<std::string, std::string>;

class HelperRunnerTest : public testing::ChildHygiene {
  protected:
    // A helper that writes the given bytes to its two outputs and exits.
    std::string writer(const std::string& name, const std::string& out, const std::string& err,
                       int exit_code) {
        // The bytes travel through files and `cat`, not through the script's text, so quotes,
        // invalid UTF-8 and megabytes of data need no shell quoting. The paths stand between
        // single quotes in the script, so `name` must not contain one.
        dir_.write(name + ".out", out);
        dir_.write(name + ".err", err);
        const std::string base = dir_.path(name);
        return dir_.script(name, "cat '" + base + ".out'; cat '" + base + ".err' >&2; exit " +
                                     std::to_string(exit_code));
    }
};

// Joins `times` copies of `piece`. The fill constructor of std::string repeats a single char only,
// while U+FFFD takes three bytes in UTF-8.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST_F(HelperRunnerTest, OutputAndExitBecomeTextOrFailureText) {
    const std::string fffd(utf8::REPLACEMENT_CHARACTER);
    const std::string a499(499, 'a');
    const struct {
        std::string name;
        std::string out;
        std::string err;
        int exit_code;
        std::string failure_tail;  // after "<path> exited with "; empty for success
    } cases[] = {
        {.name = "true", .out = "true\n", .err = "", .exit_code = 0, .failure_tail = ""},
        {.name = "stderr-only", .out = "", .err = "ignored\n", .exit_code = 0, .failure_tail = ""},
        {.name = "utf8-kept",
         .out = "  caf\xC3\xA9 \n\n",
         .err = "",
         .exit_code = 0,
         .failure_tail = ""},
        {.name = "boom",
         .out = "ignored\n",
         .err = "  boom\n",
         .exit_code = 1,
         .failure_tail = "exit status: 1: boom"},
        {.name = "silent",
         .out = "",
         .err = "",
         .exit_code = 4,
         .failure_tail = "exit status: 4: "},
        {.name = "white-space-only",
         .out = "",
         .err = " \n\t\xC2\xA0\n",
         .exit_code = 2,
         .failure_tail = "exit status: 2: "},
        {.name = "unicode-white-space",
         .out = "",
         .err = "\xC2\xA0\xE3\x80\x80 boom \xE2\x80\x83\n",
         .exit_code = 1,
         .failure_tail = "exit status: 1: boom"},
        {.name = "invalid-stderr",
         .out = "",
         .err = "bad\xFF end",
         .exit_code = 3,
         .failure_tail = "exit status: 3: bad\xEF\xBF\xBD end"},
        // Standard output is not looked at when the exit failed.
        {.name = "invalid-out-failed",
         .out = "\xFF",
         .err = "why\n",
         .exit_code = 5,
         .failure_tail = "exit status: 5: why"},
        {.name = "long",
         .out = "",
         .err = std::string(600, 'x'),
         .exit_code = 1,
         .failure_tail = "exit status: 1: " + std::string(500, 'x')},
        {.name = "exactly-500",
         .out = "",
         .err = std::string(500, 'y') + "\n",
         .exit_code = 1,
         .failure_tail = "exit status: 1: " + std::string(500, 'y')},
        // A character across byte 500 is left out whole.
        {.name = "two-byte-across",
         .out = "",
         .err = a499 + "\xC3\xA9zz",
         .exit_code = 1,
         .failure_tail = "exit status: 1: " + a499},
        {.name = "three-byte-across",
         .out = "",
         .err = std::string(498, 'a') + "\xE2\x82\xAC" + "b",
         .exit_code = 1,
         .failure_tail = "exit status: 1: " + std::string(498, 'a')},
        // One that ends at byte 500 stays.
        {.name = "ends-at-500",
         .out = "",
         .err = std::string(498, 'a') + "\xC3\xA9" + "zz",
         .exit_code = 1,
         .failure_tail = "exit status: 1: " + std::string(498, 'a') + "\xC3\xA9"},
        // Large error output: only what the excerpt shows is decoded, with
        // the same result as decoding and trimming the whole.
        {.name = "megabytes-of-white-space-around",
         .out = "",
         .err = std::string(1 << 20, ' ') +
                "\xE2\x80\x83"
                "boom\xC2\xA0" +
                std::string(1 << 20, '\n'),
         .exit_code = 1,
         .failure_tail = "exit status: 1: boom"},
        {.name = "megabytes-of-invalid-bytes",
         .out = "",
         .err = "\n" + std::string(4 << 20, '\xFF'),
         .exit_code = 1,
         .failure_tail = "exit status: 1: " + repeat(fffd, 166)},
        {.name = "invalid-bytes-next-to-white-space",
         .out = "",
         .err = " \xE2\x82 x \xE2\x80\x80\x80 ",
         .exit_code = 1,
         .failure_tail = "exit status: 1: " + fffd + " x \xE2\x80\x80" + fffd},
        {.name = "incomplete-at-the-end",
         .out = "",
         .err = "\tboom \xF0\x9F\x98",
         .exit_code = 1,
         .failure_tail = "exit status: 1: boom " + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string helper = writer(c.name, c.out, c.err, c.exit_code);
        const Result expected =
            c.failure_tail.empty()
                ? Result(c.out)
                : Result(std::unexpect, helper + " exited with " + c.failure_tail);
        EXPECT_EQ(run_helper(helper, {}, testing::TIME_LIMIT), expected);
    }
}

TEST_F(HelperRunnerTest, OutputThatIsNotUtf8IsAnEncodingFailure) {
    const struct {
        std::string out;
        std::string error;
    } cases[] = {
        {.out = "ab\xFF", .error = "invalid utf-8 sequence of 1 bytes from index 2"},
        {.out = "\xFF"
                "ab",
         .error = "invalid utf-8 sequence of 1 bytes from index 0"},
        {.out = "{\"ok\":true}\n\xE2\x82x",
         .error = "invalid utf-8 sequence of 2 bytes from index 12"},
        {.out = "ok\xE2\x82", .error = "incomplete utf-8 byte sequence from index 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(run_helper(writer("helper", c.out, "", 0), {}, testing::TIME_LIMIT),
                  Result(std::unexpect, "helper output is not valid UTF-8: " + c.error));
    }
}

TEST_F(HelperRunnerTest, FailuresNameTheHelperPathAndTheCause) {
    const std::string missing = dir_.path("missing");
    const std::string not_executable = dir_.write("plain", "#!/bin/sh\necho ran\n", 0644);
    const std::string terminated = dir_.script("terminated", "echo partial; kill -TERM $$");
    const struct {
        std::string helper;
        std::string failure;
    } cases[] = {
        {.helper = missing,
         .failure = "failed to spawn " + missing + ": No such file or directory (os error 2)"},
        {.helper = not_executable,
         .failure = "failed to spawn " + not_executable + ": Permission denied (os error 13)"},
        {.helper = terminated, .failure = terminated + " exited with signal: 15 (SIGTERM): "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_helper(c.helper, {}, testing::TIME_LIMIT), Result(std::unexpect, c.failure));
}

TEST_F(HelperRunnerTest, StatusLostToAnotherCollectorIsAWaitFailure) {
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
    const Result result = run_helper(dir_.script("quick", "echo hi"), {}, testing::TIME_LIMIT);
    std::ignore = sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(result,
              Result(std::unexpect, "failed to wait for helper: No child processes (os error 10)"));
}

TEST_F(HelperRunnerTest, HelperOverTheLimitTimesOutNamingTheLimit) {
    // With `exec` the sleep takes the shell's place, so killing the helper leaves no separate
    // sleep running. What it printed before the limit does not appear in the failure.
    const std::string helper = dir_.script("hangs", "echo partial; echo err >&2; exec sleep 30");
    EXPECT_EQ(run_helper(helper, {}, 1s), Result(std::unexpect, helper + " timed out after 1s"));
    // Whole seconds of the limit, not the time it took.
    EXPECT_EQ(run_helper(helper, {}, 1900ms),
              Result(std::unexpect, helper + " timed out after 1s"));
}

// Past the limit of an output the helper is killed at once, and the run
// fails as any helper killed by SIGKILL does.
TEST_F(HelperRunnerTest, HelperThatFloodsAnOutputFailsAsKilled) {
    // The error output is written before the flood starts, so `why` must still reach the failure
    // text although the other output passed its limit.
    const std::string to_stdout = dir_.script("floods-stdout", "echo why >&2; exec yes");
    const std::string to_stderr = dir_.script("floods-stderr", "exec yes >&2");
    EXPECT_EQ(run_helper(to_stdout, {}, testing::TIME_LIMIT),
              Result(std::unexpect, to_stdout + " exited with signal: 9 (SIGKILL): why"));
    // 250 copies of the two bytes `y\n` make exactly 500. The last line feed stays because
    // trimming comes before the cut, not after it.
    EXPECT_EQ(run_helper(to_stderr, {}, testing::TIME_LIMIT),
              Result(std::unexpect,
                     to_stderr + " exited with signal: 9 (SIGKILL): " + repeat("y\n", 250)));
}

TEST_F(HelperRunnerTest, ArgumentsArriveUnchangedOneByOne) {
    const std::string helper =
        dir_.script("echo-args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
    // A shell in between would run `$(id)`, split at `;`, expand `*` or lose the empty argument;
    // the `[]` in the expected output shows that the empty one arrives.
    const std::vector<std::string> args = {"panel-feature", "ZUN", "two words", "$(id)",
                                           "a;b",           "",    "*"};
    EXPECT_EQ(run_helper(helper, args, testing::TIME_LIMIT),
              Result("[panel-feature]\n[ZUN]\n[two words]\n[$(id)]\n[a;b]\n[]\n[*]\n"));
}

TEST_F(HelperRunnerTest, BackgroundProcessHoldingTheOutputDoesNotHoldTheRun) {
    const std::string pid_file = dir_.path("background.pid");
    BackgroundReaper const reaper(pid_file);
    const std::string helper =
        dir_.script("leaves-one", "echo before; sleep 300 & echo $! > \"$1\"; echo after");
    EXPECT_EQ(run_helper(helper, std::vector<std::string>{pid_file}, testing::TIME_LIMIT),
              Result("before\nafter\n"));
    EXPECT_TRUE(reaper.alive());
}

}  // namespace
}  // namespace pellwick::panel
