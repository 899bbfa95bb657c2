/*
 * Exercises run_child, which starts a program, gathers both its outputs and ends it at a time or
 * output limit. Every test built on the parameterised fixture runs once per ExitWatch value, and
 * both must give the same outcome. The tests go through the fixture's run(), which supplies the
 * watch and unwraps the result, and then compare the ChildOutcome fields. Several scripts
 * deliberately fill pipes, overrun limits or leave a background process holding the pipes, since
 * those are the cases in which a run could hang or lose output.
 */
#include "process/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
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
using testing::BackgroundReaper;
using testing::ChildHygiene;

std::string big_pattern(std::size_t size) {
    std::string data(size, '\0');
    // Letters repeat every 26 bytes within a block of 4096, and i / 4096 shifts each block by one
    // more. Byte 0 is 'a', byte 1 is 'h', and byte 4096 is 'v' (28672 + 1 leaves 21), so a dropped
    // or swapped neighbouring block changes the content.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return data;
}

// The primitive under both ways of noticing the child's end.
class ChildProcessTest : public ChildHygiene, public ::testing::WithParamInterface<ExitWatch> {
  protected:
    // The default limit of 30 s is far above what a script that ends by itself needs, so reaching
    // it means that the run hung.
    ChildOutcome run(const std::string& program, std::vector<std::string> args = {},
                     std::chrono::milliseconds limit = 30s,
                     ChildInput input = ChildInput::NullDevice) {
        auto outcome = run_child(program, args, input, limit, GetParam());
        // An ASSERT cannot be used in a function that returns a value, so a failed start is
        // recorded here and the caller goes on with an empty outcome.
        EXPECT_TRUE(outcome.has_value()) << outcome.error().error;
        return outcome.value_or(ChildOutcome{});
    }
};

INSTANTIATE_TEST_SUITE_P(Watch, ChildProcessTest,
                         ::testing::Values(ExitWatch::Auto, ExitWatch::PollingOnly),
                         [](const auto& watch) {
                             // Names the two instances by their watch, so that a failure shows
                             // which one broke instead of an index.
                             return watch.param == ExitWatch::Auto ? "Auto" : "PollingOnly";
                         });

// One MiB is more than a Linux pipe holds by default, so cat blocks until someone reads. Draining
// one pipe to its end before turning to the other would deadlock: the child would wait for room in
// the second while the parent waited for the end of the first.
TEST_P(ChildProcessTest, PipeFilledBeforeTheOtherIsWrittenDoesNotBlock) {
    const std::string big = big_pattern(1 << 20);
    const std::string data = dir_.write("big", big);
    const struct {
        std::string name;
        std::string body;
        std::string out;
        std::string err;
    } cases[] = {
        {.name = "stderr-first", .body = "cat \"$1\" >&2; printf done", .out = "done", .err = big},
        {.name = "stdout-first", .body = "cat \"$1\"; printf done >&2", .out = big, .err = "done"},
        {.name = "both-large", .body = "cat \"$1\" >&2; cat \"$1\"", .out = big, .err = big},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = run(dir_.script(c.name, c.body), {data});
        EXPECT_EQ(describe_wait_status(outcome.wait_status), "exit status: 0");
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_EQ(outcome.out.size(), c.out.size());
        // Compared inside EXPECT_TRUE, so that a mismatch does not print a megabyte of text; the
        // size check before it gives the useful numbers.
        EXPECT_TRUE(outcome.out == c.out);
        EXPECT_EQ(outcome.err.size(), c.err.size());
        EXPECT_TRUE(outcome.err == c.err);
    }
}

TEST_P(ChildProcessTest, ChildOverItsLimitIsKilledAndCollected) {
    const ChildOutcome outcome =
        run(dir_.script("hangs", "echo partial; exec sleep 30"), {}, 500ms);
    // The signal alone does not tell why the child was killed, since passing the output limit also
    // ends in SIGKILL; this flag does.
    EXPECT_TRUE(outcome.timed_out);
    EXPECT_TRUE(WIFSIGNALED(outcome.wait_status) && WTERMSIG(outcome.wait_status) == SIGKILL);
    EXPECT_EQ(outcome.out, "partial\n");
}

// However much a child writes, a run keeps at most the limit of each output:
// past it the child is killed at once, well before its time limit.
TEST_P(ChildProcessTest, OutputPastTheLimitEndsTheChild) {
    const std::string limit = std::to_string(CAPTURED_OUTPUT_LIMIT);
    const std::string one_over = std::to_string(CAPTURED_OUTPUT_LIMIT + 1);
    const struct {
        std::string name;
        std::string body;
        // The limit itself is allowed: a child that writes exactly that many bytes exits normally
        // with all of them kept. With one byte more it is killed, and the kept output is still the
        // limit, not the limit plus one.
        bool over_limit;
        std::size_t out;
        // The 5 in the table is "note\n", written to the other pipe before the flood: it must
        // survive the kill.
        std::size_t err;
    } cases[] = {
        {.name = "floods-stdout",
         .body = "echo note >&2; exec yes",
         .over_limit = true,
         .out = CAPTURED_OUTPUT_LIMIT,
         .err = 5},
        {.name = "floods-stderr",
         .body = "echo note; exec yes >&2",
         .over_limit = true,
         .out = 5,
         .err = CAPTURED_OUTPUT_LIMIT},
        {.name = "exactly-the-limit",
         .body = "exec head -c " + limit + " /dev/zero",
         .over_limit = false,
         .out = CAPTURED_OUTPUT_LIMIT,
         .err = 0},
        {.name = "one-byte-over",
         .body = "exec head -c " + one_over + " /dev/zero >&2",
         .over_limit = true,
         .out = 0,
         .err = CAPTURED_OUTPUT_LIMIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome = run(dir_.script(c.name, c.body));
        EXPECT_EQ(outcome.output_over_limit, c.over_limit);
        EXPECT_EQ(describe_wait_status(outcome.wait_status),
                  c.over_limit ? "signal: 9 (SIGKILL)" : "exit status: 0");
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_FALSE(outcome.left_running);
        EXPECT_EQ(outcome.out.size(), c.out);
        EXPECT_EQ(outcome.err.size(), c.err);
        // Grown in steps that land on the limit, never past it.
        EXPECT_LE(outcome.out.capacity(), CAPTURED_OUTPUT_LIMIT);
        EXPECT_LE(outcome.err.capacity(), CAPTURED_OUTPUT_LIMIT);
    }
}

// The background sleep inherits both pipes and keeps them open for 300 s, so end of file never
// comes in time. The run has to end on the child's own end or its limit, not on the pipes closing.
TEST_P(ChildProcessTest, BackgroundProcessHoldingTheOutputDoesNotHoldTheRun) {
    const struct {
        std::string name;
        std::string tail;
        bool timed_out;
    } cases[] = {
        {.name = "exits", .tail = "echo after; echo note >&2", .timed_out = false},
        {.name = "hangs", .tail = "echo after; echo note >&2; exec sleep 30", .timed_out = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pid_file = dir_.path(c.name + ".pid");
        BackgroundReaper const reaper(pid_file);
        // The case that exits gets 30 s, less than the background sleep's 300, so a run that
        // waited for the pipes to close would show up as timed out.
        const ChildOutcome outcome =
            run(dir_.script(c.name, "echo before; sleep 300 & echo $! > \"$1\"; " + c.tail),
                {pid_file}, c.timed_out ? 500ms : 30s);
        EXPECT_EQ(outcome.timed_out, c.timed_out);
        EXPECT_EQ(outcome.out, "before\nafter\n");
        EXPECT_EQ(outcome.err, "note\n");
        // The run ended without waiting for it.
        EXPECT_TRUE(reaper.alive());
    }
}

// Once the child has ended, what a background process it left still writes
// to the inherited pipes is kept for a short grace, so that output the child
// handed on just before it ended is not lost.
TEST_P(ChildProcessTest, OutputWrittenJustAfterTheChildEndsIsKept) {
    // The shell exits right after "early", while its subshell writes about 10 ms later. The status
    // is therefore the shell's, and the late lines arrive only through the grace.
    const ChildOutcome outcome =
        run(dir_.script("hands-on", "(sleep 0.01; echo late; echo late >&2) & echo early"));
    EXPECT_EQ(describe_wait_status(outcome.wait_status), "exit status: 0");
    EXPECT_EQ(outcome.out, "early\nlate\n");
    EXPECT_EQ(outcome.err, "late\n");
}

TEST_P(ChildProcessTest, ChildSeesOnlyTheStandardDescriptors) {
    // A descriptor opened without close-on-exec, as a library might.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    // A leaked descriptor would add a line to the listing: with the stray at 3, the handle of ls
    // would move to 4.
    const std::string lister = dir_.script("list-fds", "exec ls /proc/self/fd");
    for (const ChildInput input : {ChildInput::NullDevice, ChildInput::Inherited}) {
        // ls's own handle on the directory is the 3.
        EXPECT_EQ(run(lister, {}, 30s, input).out, "0\n1\n2\n3\n");
    }
    std::ignore = close(stray);
}

TEST_P(ChildProcessTest, StandardInputIsTheNullDeviceOrInherited) {
    const std::string input_file = dir_.write("input", "from the caller\n");
    const int saved = dup(STDIN_FILENO);
    // Close-on-exec applies to this descriptor only. The copy that dup2 makes at 0 does not carry
    // the flag, so an inheriting child still gets it.
    const int replacement = open(input_file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(replacement, 0);
    ASSERT_EQ(dup2(replacement, STDIN_FILENO), STDIN_FILENO);
    std::ignore = close(replacement);

    const std::string cat = dir_.script("cat", "exec cat");
    // Both runs share one file offset. The second reads the whole text only if this one left the
    // caller's input untouched.
    const std::string from_null = run(cat, {}, 30s, ChildInput::NullDevice).out;
    const std::string inherited = run(cat, {}, 30s, ChildInput::Inherited).out;

    if (saved >= 0) {
        std::ignore = dup2(saved, STDIN_FILENO);
        std::ignore = close(saved);
    } else {
        std::ignore = close(STDIN_FILENO);
    }
    // Checked only after the runner's own standard input is back in place.
    EXPECT_EQ(from_null, "");
    EXPECT_EQ(inherited, "from the caller\n");
}

}  // namespace
}  // namespace pellwick::process
